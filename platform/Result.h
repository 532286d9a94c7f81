/*
 * Makes the result type a signed 32-bit integer so the sign bit alone carries failure, and builds
 * each named code from its unsigned hexadecimal form through detail::code. SUCCEEDED and FAILED
 * test only that sign. Every code defined here other than S_OK and S_FALSE is at or above
 * 0x80000000, so each one converts to a negative value and counts as a failure.
 */
#pragma once
// 32-bit result codes: negative means failure, 0 and positive values mean success.
#include <cstdint>

namespace platform {

using HRESULT = std::int32_t;

namespace detail {
// The codes are conventionally written as unsigned hexadecimal; C++20 converts them modulo 2^32.
constexpr HRESULT code(std::uint32_t value) {
    // Being constexpr, the conversion fixes each constant below at compile time, so any of them
    // can serve as a case label.
    return static_cast<HRESULT>(value);
}
}  // namespace detail

inline constexpr HRESULT S_OK = 0;
// S_FALSE is still a success, since SUCCEEDED(S_FALSE) is true; a caller that must tell it apart
// from S_OK has to compare with S_OK directly.
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = detail::code(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = detail::code(0x80004002);
inline constexpr HRESULT E_POINTER = detail::code(0x80004003);
inline constexpr HRESULT E_ABORT = detail::code(0x80004004);
inline constexpr HRESULT E_FAIL = detail::code(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = detail::code(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = detail::code(0x80070005);
inline constexpr HRESULT E_HANDLE = detail::code(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = detail::code(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = detail::code(0x80070057);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = detail::code(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = detail::code(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = detail::code(0x80040154);
inline constexpr HRESULT SELFREG_E_TYPELIB = detail::code(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = detail::code(0x80040201);
inline constexpr HRESULT CO_E_NOTINITIALIZED = detail::code(0x800401F0);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = detail::code(0x800401FD);

inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = detail::code(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = detail::code(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = detail::code(0x80020006);
inline constexpr HRESULT DISP_E_EXCEPTION = detail::code(0x80020009);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = detail::code(0x8002000E);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = detail::code(0x8002802B);

// The apartment that should run a call has shut down.
inline constexpr HRESULT RPC_E_DISCONNECTED = detail::code(0x80010108);
// The operation belongs to another thread.
inline constexpr HRESULT RPC_E_WRONG_THREAD = detail::code(0x8001010E);

constexpr bool SUCCEEDED(HRESULT result) {
    // Only the sign matters: 0x80070057 becomes -2147024809, which is below zero, so
    // FAILED(E_INVALIDARG) holds.
    return result >= 0;
}
constexpr bool FAILED(HRESULT result) {
    // The exact complement of SUCCEEDED, so every value is either a success or a failure.
    return result < 0;
}

}  // namespace platform
