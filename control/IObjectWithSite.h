#pragma once
// The object-with-site protocol: the host hands the control its site, and may ask for it back.
#include <memory>
#include <typeindex>

#include "platform/Result.h"

// What the host hands over as its site. The control only keeps it and asks it for interfaces.
class ISite {
public:
    virtual ~ISite() = default;

    // The site's object for `iid`; E_NOINTERFACE with a null object when it has none.
    virtual platform::HRESULT QueryInterface(std::type_index iid,
                                             std::shared_ptr<void>& object) = 0;
};

using SitePtr = std::shared_ptr<ISite>;

class IObjectWithSite {
public:
    virtual ~IObjectWithSite() = default;

    // Keeps `site` (null drops the kept one).
    virtual platform::HRESULT SetSite(SitePtr site) = 0;
    // Asks the kept site for `iid`; E_FAIL with a null object when no site is kept.
    virtual platform::HRESULT GetSite(std::type_index iid, std::shared_ptr<void>& object) = 0;
};
