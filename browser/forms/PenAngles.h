#pragma once

// Conversions between a pen's two descriptions of its orientation: tiltX and tiltY in whole
// degrees, and altitude and azimuth angles in radians, with the boundary cases of the Pointer
// Events conversions (a pen lying flat, a pen tilted fully along one axis). Used when only one of
// the two pairs is given. Pure arithmetic; nothing here fails or throws.

#include <cstdint>

namespace browser::pointer
{
    // Degrees rounded to the nearest integer, halves away from zero.
    void AnglesToTilt(double altitude, double azimuth, int32_t& tiltX, int32_t& tiltY) noexcept;
    // Azimuth in [0, 2 pi), altitude in [0, pi / 2].
    void TiltToAngles(int32_t tiltX, int32_t tiltY, double& altitude, double& azimuth) noexcept;
}
