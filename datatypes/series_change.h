// The owner notices around an in-place change of a series: the action's
// word before the change, the word of the completed change after it, told
// to the series' owner (datatypes/ownership.h) when the series is owned.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>

#include "datatypes/ownership.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/plan_store.h"
#include "runtime/roots.h"
#include "runtime/throw.h"
#include "runtime/types.h"

namespace kiv::series {

// Announces a change to the series' owner: the action's word now, the
// word of the completed change through `done`, only when the series is
// owned. It is also the write barrier of the block types: the block's
// plan is dropped before the change and again after it, since code may run
// the block meanwhile (an owner's handler, a sort's comparator).
//
// The owner's handler runs Kiv code before the change, which may edit,
// clear, widen or grow the series (or the value to put in it): the
// positions, lengths, storage and copies the action worked out before it
// no longer hold. `handler_ran` then answers true and the action starts
// over on the series as the handler left it, through `start_over`, by
// calling itself again with the arguments it was given; that second pass
// gives no notice before its change (its handler has had it), only the
// notice of the completed change. An owner that heard the first notice
// always hears the second: when the second pass makes no change (it fails,
// a comparator leaves it, or it finds nothing to change), `start_over`
// gives the word of the completed change itself, with a count of 0,
// before the failure goes on.
class Change {
  public:
    // In line: with no owner (the common case) a change costs a test of
    // the buffer's mark and the plan's barrier.
    [[gnu::always_inline]] Change(const Cell& series, ownership::Word word, const Cell* value,
                                  int32_t index, int32_t part)
        : series_(series), value_(value), index_(index), part_(part), node_(series.w2),
          owned_(!unmarked(series) && announce(word)) {
        plan_store::touch(node_);
    }
    [[gnu::always_inline]] ~Change() {
        plan_store::touch(node_);
        if (heard_) stop_awaiting();
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    void done(ownership::Word word) {
        if (!owned_) return;
        if (first_pass_) first_pass_->closed_ = true;
        ownership::check(series_, word, value_, index_, part_);
    }
    // True when a handler ran before the change: the action must work out
    // its change again from the series as it stands, which it does at once
    // through start_over.
    bool handler_ran() const { return heard_; }
    // Calls `pass`, the action called again with the arguments it was
    // given, and answers what it answers; the change of that pass gives no
    // notice before it. A move or a swap, which changes two series, starts
    // over through both of its changes.
    template <class Pass>
    [[gnu::noinline, gnu::cold]] decltype(auto) start_over(Pass&& pass);
    template <class Pass>
    [[gnu::noinline, gnu::cold]] static decltype(auto) start_over(Change& first, Change& second,
                                                                  Pass&& pass);

  private:
    friend class Restart;

    // A block, text, binary or bitset whose buffer lacks the owned mark: no
    // owner was ever registered for it, so checking would answer false.
    static bool unmarked(const Cell& series) {
        uint32_t type = cell::type_of(series);
        return (is_block_type(type) || is_text_type(type) || type == TYPE_BINARY ||
                type == TYPE_BITSET) &&
               series.w2 && !(memory::buffer_of(series.w2)->flags & ownership::owned_flag);
    }
    // Notifies the owner, or, on the pass an action makes again after its
    // handler ran, only answers that the series is owned.
    bool announce(ownership::Word word);
    // Gives the word of the completed change with a count of 0, of the
    // series and value as announced, to an owner that heard the notice
    // before a change the action then left unmade.
    void close_unmade(const Cell& series, const Cell* value);
    // The changes whose action is starting over (two for a move), each
    // waiting for the change of the pass made again on its series, which
    // then gives no notice before it.
    void await();
    void stop_awaiting();
    static inline Change* awaiting = nullptr;

    const Cell& series_;
    const Cell* value_;
    int32_t index_;
    int32_t part_;
    NodeId node_;
    // The fields below are set by announce, which a change of a series no
    // owner was ever registered for never calls, and by await.
    ownership::Word word_;
    Change* next_awaiting_;
    // On the pass made again: the change of the first pass, whose notice
    // this one's closes.
    Change* first_pass_;
    bool closed_;        // the owner heard the word of the completed change
    bool heard_ = false; // the owner heard the notice before the change
    bool owned_;
};

// An action starting over after its owners' handlers ran: it holds the
// series and the value each change announced, as the pass made again may
// overwrite the cells it was given, and closes the notices that pass did
// not close.
class Restart {
  public:
    Restart(Change& first, Change* second);
    ~Restart();
    Restart(const Restart&) = delete;
    Restart& operator=(const Restart&) = delete;

    template <class Pass>
    auto run(Pass& pass) {
        if constexpr (std::is_void_v<std::invoke_result_t<Pass&>>) {
            attempt(pass);
            close();
        } else {
            auto result = attempt(pass);
            close();
            return result;
        }
    }

  private:
    struct Announced {
        Change* change = nullptr;
        Rooted<Cell> series;
        Rooted<Cell> value;
        bool valued = false;
    };

    // Kiv code is never run from a destructor while an exception unwinds:
    // the failure is caught, the notices closed, and the failure thrown on.
    template <class Pass>
    auto attempt(Pass& pass) {
        try {
            return pass();
        } catch (const runtime::Throw& thrown) {
            close_failed(thrown.code);
            throw;
        } catch (const std::exception&) {
            close_failed(0);
            throw;
        }
    }
    // Tells each owner whose pair of notices is still open that its change
    // was not made; an error the handler raises goes on.
    void close();
    // The same while a failure thrown with `code` is on its way: what the
    // handlers raise or leave by is dropped and the failure goes on as it
    // was.
    void close_failed(uint32_t code);
    void close(Announced& announced);
    // The pass made again has begun its change, or will not.
    void stop_awaiting();

    Announced announced_[2];
};

template <class Pass>
decltype(auto) Change::start_over(Pass&& pass) {
    Restart restart(*this, nullptr);
    return restart.run(pass);
}

template <class Pass>
decltype(auto) Change::start_over(Change& first, Change& second, Pass&& pass) {
    Restart restart(first, &second);
    return restart.run(pass);
}

} // namespace kiv::series
