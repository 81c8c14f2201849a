/*
 * Resets the applied copy to its starting values, keeping only destination rows that still hold a
 * sender id.
 */
#include "app/AppliedSettings.h"

namespace kestrava::app {

void AppliedSettings::reset() {
    AppliedSettings fresh;
    for (int i = 0; i < destinationCount; ++i) {
        // Ids of -1 and -2 are dropped; an id of 0 or more is kept.
        if (destinationId[i] >= 0) {
            fresh.destinationOn[i] = destinationOn[i];
            fresh.destinationHost[i] = destinationHost[i];
            fresh.destinationInterface[i] = destinationInterface[i];
            fresh.destinationPort[i] = destinationPort[i];
            fresh.destinationId[i] = destinationId[i];
        }
    }
    *this = fresh;
}

}  // namespace kestrava::app
