#include "app/AudioLibrary.h"

#include <portaudio.h>

namespace kestrava::app {

namespace AudioLibrary {

const char* versionText() { return Pa_GetVersionText(); }

}  // namespace AudioLibrary

}  // namespace kestrava::app
