#pragma once

// The constants of the pilot angle routine, shared by its two builds.
namespace kestrava::audio::demod::pilotAngleConstants {

inline constexpr double tanEighthPi = 0.41421356237309503;
inline constexpr double quarterPi = 0.78539816339744831;
inline constexpr double halfPi = 1.5707963267948966;
inline constexpr double pi = 3.1415926535897931;
// The arctangent's series after its first term: -1/3, 1/5, ..., -1/15.
inline constexpr double series[7] = {-1.0 / 3.0, 1.0 / 5.0, -1.0 / 7.0, 1.0 / 9.0, -1.0 / 11.0, 1.0 / 13.0, -1.0 / 15.0};

}  // namespace kestrava::audio::demod::pilotAngleConstants
