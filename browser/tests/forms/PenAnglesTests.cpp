/*
 * Checks the conversion between a pen's tilts in whole degrees and its altitude and azimuth in
 * radians. Two tables fix each direction on its own, with the edge cases of a pen lying flat, and
 * a grid then runs tilts through both conversions and expects them back unchanged.
 */
#include "browser/forms/PenAngles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pen_angles_tests
{
namespace
{
    constexpr double penTestPi = 3.14159265358979323846;
}

TEST(PenAnglesTest, TiltToAngles)
{
    // Altitude is pi / 2 for an upright pen and 0 for a flat one, so a lone tilt of 30 gives 90 -
    // 30 = 60 degrees, pi / 3. With a tilt of 90 and the other not zero, both angles are 0.
    struct Case
    {
        int32_t tiltX, tiltY;
        double altitude, azimuth;
    } cases[] = {
        {0, 0, penTestPi / 2, 0},
        {-90, 0, 0, penTestPi},
        {30, 90, 0, 0},
        {90, 45, 0, 0},
        {0, 30, penTestPi / 3, penTestPi / 2},
        {0, -30, penTestPi / 3, 3 * penTestPi / 2},
        {45, 0, penTestPi / 4, 0},
        // Both tilts 45: azimuth along the diagonal, altitude atan(1 / sqrt(2)).
        {45, 45, std::atan(1 / std::sqrt(2.0)), penTestPi / 4},
        // A negative atan2 result is moved into [0, 2 pi).
        {45, -45, std::atan(1 / std::sqrt(2.0)), 7 * penTestPi / 4},
    };
    for (const Case& c : cases)
    {
        // No expected angle is negative, so an output left unwritten fails.
        double altitude = -1, azimuth = -1;
        browser::pointer::TiltToAngles(c.tiltX, c.tiltY, altitude, azimuth);
        EXPECT_NEAR(altitude, c.altitude, 1e-12) << c.tiltX << "," << c.tiltY;
        EXPECT_NEAR(azimuth, c.azimuth, 1e-12) << c.tiltX << "," << c.tiltY;
    }
}

TEST(PenAnglesTest, AnglesToTilt)
{
    // An azimuth outside 0 to 2 pi gives no tilt for a flat pen: -1 is below it and 7 is above
    // 6.283.
    struct Case
    {
        double altitude, azimuth;
        int32_t tiltX, tiltY;
    } cases[] = {
        {penTestPi / 2, 0, 0, 0},
        {penTestPi / 4, 0, 45, 0},
        {penTestPi / 4, penTestPi / 2, 0, 45},
        // A pen lying flat: the exact quarter turns and the four quadrants between them.
        {0, 0, 90, 0},
        {0, 2 * penTestPi, 90, 0},
        {0, penTestPi / 2, 0, 90},
        {0, penTestPi, -90, 0},
        {0, 3 * penTestPi / 2, 0, -90},
        {0, penTestPi / 4, 90, 90},
        {0, 3 * penTestPi / 4, -90, 90},
        {0, 5 * penTestPi / 4, -90, -90},
        {0, 7 * penTestPi / 4, 90, -90},
        {0, -1, 0, 0},
        {0, 7, 0, 0},
    };
    for (const Case& c : cases)
    {
        int32_t x = 99, y = 99;
        browser::pointer::AnglesToTilt(c.altitude, c.azimuth, x, y);
        EXPECT_EQ(x, c.tiltX) << c.altitude << "," << c.azimuth;
        EXPECT_EQ(y, c.tiltY) << c.altitude << "," << c.azimuth;
    }
}

TEST(PenAnglesTest, RoundTripOfWholeDegreeTilts)
{
    // The grid stops short of 90, where different tilts share the same angles: 30, 90 and 90, 45
    // both become 0, 0 and could not be recovered.
    for (int32_t tiltX = -80; tiltX <= 80; tiltX += 20)
        for (int32_t tiltY = -80; tiltY <= 80; tiltY += 20)
        {
            double altitude = 0, azimuth = 0;
            browser::pointer::TiltToAngles(tiltX, tiltY, altitude, azimuth);
            int32_t x = 0, y = 0;
            browser::pointer::AnglesToTilt(altitude, azimuth, x, y);
            EXPECT_EQ(x, tiltX) << tiltX << "," << tiltY;
            EXPECT_EQ(y, tiltY) << tiltX << "," << tiltY;
        }
}
}
