#pragma once

namespace kestrava::params::widgetKind {

// The widget kinds of this program's elements, by what they show. A kind is a plain number chosen
// by the element's class or the settings tree; Param's kind table turns it into the web client's
// widget type.
inline constexpr int check = 0;              // PBool
inline constexpr int firstSlider = 1;        // PFloat takes the slider kinds 1 to 5
inline constexpr int dbSlider = 2;           // PFloatDb
inline constexpr int tiltSlider = 5;         // PTilt
inline constexpr int lastSlider = 5;
inline constexpr int decimal = 8;            // PInt
inline constexpr int actionText = 9;         // PDisplayText shown as an action
inline constexpr int choice = 10;            // PEnum
inline constexpr int text = 12;              // PString
inline constexpr int wave = 17;              // PWave
inline constexpr int spectrum = 19;          // PMpx: a wave drawn as its spectrum; it has no zoom
inline constexpr int displayText = 37;       // PDisplayText
inline constexpr int waveWithoutWidget = 42; // a PWave the web client is not sent
inline constexpr int listManager = 44;       // PListManager

}  // namespace kestrava::params::widgetKind
