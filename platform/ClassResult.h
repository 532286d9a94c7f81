#pragma once
// Result codes of the class registry, of creation by program identifier and of module loading.
#include "platform/Result.h"

namespace platform {

// The registry's file cannot be read or does not hold a registry.
inline constexpr HRESULT REGDB_E_READREGDB = detail::code(0x80040150);
// The registry's file cannot be written.
inline constexpr HRESULT REGDB_E_WRITEREGDB = detail::code(0x80040151);
// The class names a threading model that the page's apartment cannot host.
inline constexpr HRESULT REGDB_E_BADTHREADINGMODEL = detail::code(0x80040156);
// No class is registered under the program identifier, or it names no usable class.
inline constexpr HRESULT CO_E_CLASSSTRING = detail::code(0x800401F3);
// The module that a class names does not exist.
inline constexpr HRESULT CO_E_DLLNOTFOUND = detail::code(0x800401F8);
// The module exists but cannot be loaded, or lacks an entry point.
inline constexpr HRESULT CO_E_ERRORINDLL = detail::code(0x800401F9);

}  // namespace platform
