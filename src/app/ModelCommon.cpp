/*
 * The destructor is defined out of line and has no work of its own.
 */
#include "app/ModelCommon.h"

namespace kestrava::app {

ModelCommon::~ModelCommon() = default;

}  // namespace kestrava::app
