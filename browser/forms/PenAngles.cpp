/*
 * Converts pen orientation in both directions with plain trigonometry, treating apart the angles
 * where a tangent is zero or unbounded. The two functions share no state and write their results
 * through reference parameters. Tilts are rounded to whole degrees, so converting there and back
 * need not return the starting angles.
 */
#include "browser/forms/PenAngles.h"

#include <cmath>

namespace browser::pointer
{
    namespace
    {
        constexpr double penAnglePi = 3.14159265358979323846;

        int32_t PenRadiansToWholeDegrees(double radians) noexcept
        {
            const double degrees = std::round(radians * 180 / penAnglePi);
            // Tilts are within +-90 for any finite input; NaN input gives 0 rather than undefined behaviour.
            if (!(degrees >= -2147483647.0 && degrees <= 2147483647.0))
                return 0;
            return static_cast<int32_t>(degrees);
        }
    }

    void AnglesToTilt(double altitude, double azimuth, int32_t& tiltX, int32_t& tiltY) noexcept
    {
        constexpr double half = penAnglePi / 2;
        double x = 0;
        double y = 0;
        // A flat pen has tan(altitude) 0, which the divisions below cannot take, so the azimuth
        // alone picks 0 or 90 degrees for each axis. An azimuth outside [0, 2 pi] matches no case
        // and leaves both tilts 0.
        if (altitude != 0)
        {
            const double t = std::tan(altitude);
            // With altitude pi / 4 and azimuth 0 the tangent is 1, so x is atan(1), 45 degrees,
            // and y is 0.
            x = std::atan(std::cos(azimuth) / t);
            y = std::atan(std::sin(azimuth) / t);
        }
        else if (azimuth == 0 || azimuth == 2 * penAnglePi)
            x = half;
        else if (azimuth == half)
            y = half;
        else if (azimuth == penAnglePi)
            x = -half;
        else if (azimuth == 3 * half)
            y = -half;
        else if (azimuth > 0 && azimuth < half)
            x = half, y = half;
        else if (azimuth > half && azimuth < penAnglePi)
            x = -half, y = half;
        else if (azimuth > penAnglePi && azimuth < 3 * half)
            x = -half, y = -half;
        else if (azimuth > 3 * half && azimuth < 2 * penAnglePi)
            x = half, y = -half;
        tiltX = PenRadiansToWholeDegrees(x);
        tiltY = PenRadiansToWholeDegrees(y);
    }

    void TiltToAngles(int32_t tiltX, int32_t tiltY, double& altitude, double& azimuth) noexcept
    {
        const double x = tiltX * penAnglePi / 180;
        const double y = tiltY * penAnglePi / 180;
        const bool xRight = tiltX == 90 || tiltX == -90;
        const bool yRight = tiltY == 90 || tiltY == -90;
        if (tiltX == 0)
            azimuth = tiltY > 0 ? penAnglePi / 2 : tiltY < 0 ? 3 * penAnglePi / 2 : 0;
        else if (tiltY == 0)
            azimuth = tiltX < 0 ? penAnglePi : 0;
        else if (xRight || yRight)
            azimuth = 0;
        else
        {
            // atan2 gives values from -pi to pi, so negative ones move up a full turn: tilts 45
            // and -45 give -pi / 4, then 7 pi / 4.
            azimuth = std::atan2(std::tan(y), std::tan(x));
            if (azimuth < 0)
                azimuth += 2 * penAnglePi;
        }
        // A tilt of 90 on either axis is tested first because its tangent is unbounded. Tilts 45
        // and 45 reach the last case: atan(1 / sqrt(2)), about 0.615 radians.
        if (xRight || yRight)
            altitude = 0;
        else if (tiltX == 0)
            altitude = penAnglePi / 2 - std::fabs(y);
        else if (tiltY == 0)
            altitude = penAnglePi / 2 - std::fabs(x);
        else
            altitude = std::atan(1 / std::sqrt(std::tan(x) * std::tan(x) + std::tan(y) * std::tan(y)));
    }
}
