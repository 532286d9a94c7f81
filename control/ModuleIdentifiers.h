/*
 * Constants shared by the registry scripts and the type library, so that the class, its library
 * and its program identifiers are spelled once for both. The GUIDs initialize constexpr variables,
 * so makeGuid turns each text into a Guid at compile time.
 */
#pragma once
// The fixed identifiers of the module: part of the control's external interface.
#include "platform/Guid.h"

inline constexpr platform::Guid CLSID_DownloaderPartition =
    platform::makeGuid("{19799DD1-7357-49DE-AE5D-E7A010A3172C}");
inline constexpr platform::Guid IID_IDownloaderPartition =
    platform::makeGuid("{6451F4F6-4CDC-482F-BB53-06D9B98881D5}");
// Keys the TypeLib subtree of the registry scripts and the class's TypeLib value, so both name the
// same library.
inline constexpr platform::Guid LIBID_VantrelAppLib =
    platform::makeGuid("{A95279C9-AB29-482A-B0DE-4C142105ED73}");
inline constexpr platform::Guid APPID_VantrelApp =
    platform::makeGuid("{0D2988C1-C2C5-4477-8941-085E5E8C767A}");

// The platform's identifiers of the other interfaces the control implements.
inline constexpr platform::Guid IID_IObjectWithSite =
    platform::makeGuid("{FC4801A3-2BA9-11CF-A229-00AA003D7352}");
inline constexpr platform::Guid IID_IObjectSafety =
    platform::makeGuid("{CB5BDC81-93C1-11CF-8F20-00805F2CD064}");

// The versioned program identifier; the version-independent one's CurVer subkey points back to it
// in the class script.
inline constexpr char kProgId[] = "Korbex.DownloaderPartition64.1";
inline constexpr char kVersionIndependentProgId[] = "Korbex.DownloaderPartition64";
inline constexpr char kClassDescription[] = "DownloaderPartition Class";
// Written as the ThreadingModel value of the class's InprocServer32 key.
inline constexpr char kThreadingModel[] = "Apartment";
inline constexpr char kModuleFileName[] = "Vantrel2x64.so";
