#pragma once

namespace kestrava::app {

// How an engine part asks for its instance's engine to be stopped (a sound card that went away):
// whoever runs the engine implements it and registers itself in the instance context for
// as long as it lives.
class StopRequester {
public:
    virtual void requestStop() = 0;

protected:
    ~StopRequester() = default;
};

}  // namespace kestrava::app
