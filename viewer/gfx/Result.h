#pragma once
#include <cstdint>

// Result codes of the drawing layer, with the numeric values the viewer's
// messages and status texts were written for. Negative means failure.
namespace gfx {

using HResult = std::int32_t;

inline constexpr HResult D3D_OK = 0;
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);
inline constexpr HResult E_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult E_INVALIDARG = static_cast<HResult>(0x80070057u);
inline constexpr HResult D3DERR_OUTOFVIDEOMEMORY = static_cast<HResult>(0x8876017Cu);
inline constexpr HResult D3DERR_NOTFOUND = static_cast<HResult>(0x88760866u);
inline constexpr HResult D3DERR_MOREDATA = static_cast<HResult>(0x88760867u);
inline constexpr HResult D3DERR_DEVICELOST = static_cast<HResult>(0x88760868u);
inline constexpr HResult D3DERR_DEVICENOTRESET = static_cast<HResult>(0x88760869u);
inline constexpr HResult D3DERR_NOTAVAILABLE = static_cast<HResult>(0x8876086Au);
inline constexpr HResult D3DERR_INVALIDCALL = static_cast<HResult>(0x8876086Cu);
inline constexpr HResult D3DXERR_INVALIDDATA = static_cast<HResult>(0x88760B59u);

constexpr bool Failed(HResult hr) { return hr < 0; }
constexpr bool Succeeded(HResult hr) { return hr >= 0; }

}  // namespace gfx
