// What the workers' tests share: the system as start-up leaves it, a recorder of the state labels
// that the steps write, and a stand-in for the key handler's F1 and F2.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lifecycle/startup.h"
#include "screen/screen.h"
#include "state/shared_state.h"
#include "support/fixture.h"

namespace workers_test {

inline const std::string Active = "Активен    ";
inline const std::string Waiting = "Ожидание   ";
inline const std::string Stopped = "Остановлен ";

// A label as the screen showed it once written, with the thread's state when its first cell
// was written: that tells whether the step wrote the state before or after the label.
struct Label {
    std::string text;
    ThreadState stateAtStart;
    bool operator==(const Label&) const = default;
};

inline void PrintTo(const Label& label, std::ostream* os) {
    *os << '"' << label.text << "\" from state " << int(label.stateAtStart);
}

// Watches columns 40 to 50 of one row at every platform operation and records each label written
// there, in order. After each label the cells are covered with marks, so that a label written
// again, or over a label that shares its first letters, is seen whole and once.
class LabelRecorder {
  public:
    LabelRecorder(int16_t row, const SharedAtomic<ThreadState>& state) : row_(row), state_(state) {}

    void Arm() {
        Mark();
        labels_.clear();
        started_ = false;
    }

    // Called at every platform operation.
    void Watch() {
        if (marking_)
            return;
        if (!started_ && vpc::CharAt(40, row_) != '#') {
            started_ = true;
            stateAtStart_ = state_.load();
        }
        const std::string now = vpc::RowText(row_, 40, 50);
        if (now == Active || now == Waiting || now == Stopped) {
            labels_.push_back({now, stateAtStart_});
            started_ = false;
            Mark();
        }
    }

    // The labels since Arm, the last one included, and arms again.
    std::vector<Label> Take() {
        Watch();
        std::vector<Label> taken = labels_;
        Arm();
        return taken;
    }

    // A label write has begun since the last one was recorded.
    bool Started() const { return started_; }
    size_t Count() const { return labels_.size(); }

  private:
    void Mark() {
        marking_ = true;
        for (int16_t x = 40; x <= 50; ++x) {
            PutCell(x, row_, '#', AttrWhite);
        }
        marking_ = false;
    }

    int16_t row_;
    const SharedAtomic<ThreadState>& state_;
    std::vector<Label> labels_;
    bool started_ = false;
    bool marking_ = false;
    ThreadState stateAtStart_ = ThreadState::Active;
};

// What F1 and F2 do to a thread's state inside the key handler.
inline void ToggleLikeKey(SharedAtomic<ThreadState>& state) {
    state.store(state.load() == ThreadState::Stopped ? ThreadState::Active : ThreadState::Stopped);
}

// The primes up to limit, by a sieve.
inline std::vector<int32_t> PrimesUpTo(int32_t limit) {
    std::vector<bool> composite(size_t(limit) + 1);
    std::vector<int32_t> primes;
    for (int32_t n = 2; n <= limit; ++n) {
        if (composite[size_t(n)])
            continue;
        primes.push_back(n);
        for (int64_t m = int64_t{n} * n; m <= limit; m += n)
            composite[size_t(m)] = true;
    }
    return primes;
}

// The system after start-up, before the take-over: the workers can be stepped by hand. Both
// threads' labels are recorded, and a test can add work of its own at every operation.
class WorkersTest : public VirtualPcTest {
  protected:
    void SetUp() override {
        PowerOn({.arguments = {"1", "0"}});
        StartUp();
        vpc::OnOperation([this](uint64_t index) {
            searchLabels_.Watch();
            outputLabels_.Watch();
            if (atOperation_)
                atOperation_(index);
        });
        searchLabels_.Arm();
        outputLabels_.Arm();
    }
    void TearDown() override { vpc::OnOperation(nullptr); }

    LabelRecorder searchLabels_{3, shared.searchState};
    LabelRecorder outputLabels_{4, shared.outputState};
    std::function<void(uint64_t)> atOperation_;
};

}  // namespace workers_test
