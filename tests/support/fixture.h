// What the unit tests share: a fresh virtual PC and a zero SharedState for every test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/virtual/virtual_pc.h"
#include "state/shared_state.h"

// SharedState as at process start: every field zero.
void ResetSharedState();

// Runs fn, which must end the process, and gives its exit code (-1 when it returned).
template <typename Fn>
int ExitCodeOf(Fn&& fn) {
    try {
        fn();
    } catch (const vpc::ProcessEnded& ended) {
        return ended.exitCode;
    }
    return -1;
}

// A fresh machine and state before each test.
class VirtualPcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSharedState();
        vpc::PowerOn(settings_);
    }
    // Powers on again with other settings.
    void PowerOn(const vpc::PowerOnSettings& settings) {
        settings_ = settings;
        ResetSharedState();
        vpc::PowerOn(settings_);
    }
    vpc::PowerOnSettings settings_;
};
