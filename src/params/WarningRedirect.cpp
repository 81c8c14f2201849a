/*
 * Keeps a per-thread chain of redirects. Each constructor saves the current innermost as its outer
 * and takes its place, each destructor restores that outer, and deliver calls the innermost's
 * sink.
 */
#include "params/WarningRedirect.h"

#include <utility>

namespace kestrava::params {

namespace {

thread_local WarningRedirect* innermostRedirect = nullptr;

}  // namespace

WarningRedirect::WarningRedirect(std::function<void(std::string_view)> to_) : to(std::move(to_)), outer(innermostRedirect) {
    innermostRedirect = this;
}

WarningRedirect::~WarningRedirect() { innermostRedirect = outer; }

bool WarningRedirect::deliver(std::string_view text) {
    if (innermostRedirect == nullptr) return false;
    innermostRedirect->to(text);
    return true;
}

}  // namespace kestrava::params
