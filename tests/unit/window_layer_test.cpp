/*
 * These are unit tests for the window layer, run against the headless backend, whose `advance`
 * moves the layer's clock. They cover queue priority, handle and slot rules, destruction, timers,
 * re-entrant sends, cross-thread posting, key state, pointer routing and capture, focus, painting,
 * scrolling, surfaces, monitors and geometry clamping. Every test starts from `SetUp`, which
 * clears the shared `seen` log, starts the headless backend and registers the "Plain" and "Clicks"
 * classes. `TearDown` stops the layer. Both classes use `recording_proc`, so messages sent
 * straight to a window show up in `seen`, while `drain` returns what the queue hands out.
 */
#include "gui/backend/headless.h"
#include "gui/backend/messages.h"
#include "gui/backend/window_layer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace kiv::gui;

namespace {

// One message as the window procedure received it, whether it was sent or dispatched from the
// queue.
struct Seen {
    HWnd window;
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
};
// This log is shared by every window of both registered classes and filled in delivery order.
// Tests clear it just before the step they check.
std::vector<Seen> seen;

// Records every message but the creation ones and answers as the default
// procedure would.
int64_t recording_proc(HWnd w, uint32_t m, uint64_t wp, int64_t lp) {
    // Creation messages are left out so the log only holds what follows `create_window`. Every
    // message still goes on to the default procedure, which is what produces the focus and erase
    // messages that later tests expect.
    if (m != WM_NCCREATE && m != WM_CREATE) seen.push_back({w, m, wp, lp});
    return def_window_proc(w, m, wp, lp);
}

// Each test runs against a fresh layer, which `SetUp` starts and `TearDown` stops with
// `layer_stop`.
class WindowLayerTest : public ::testing::Test {
  protected:
    HeadlessBackend* headless = nullptr;
    void SetUp() override {
        // The log is global, so it has to be emptied here or one test would see the previous
        // test's messages.
        seen.clear();
        headless = &start_headless();
        register_class({"Plain", recording_proc, 0, 0});
        // "Clicks" adds `CS_DBLCLKS`, so only its windows can turn a second press into
        // `WM_LBUTTONDBLCLK`.
        register_class({"Clicks", recording_proc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, 0});
    }
    void TearDown() override { layer_stop(); }

    // Top-level windows are created visible, and by default they cover (100,100)–(300,250) in
    // screen coordinates.
    HWnd top(Rect r = {100, 100, 300, 250}, std::string_view cls = "Plain") {
        return create_window(cls, "top", WS_VISIBLE, r, 0, 0);
    }
    HWnd child(HWnd parent, Rect r, std::string_view cls = "Plain") {
        return create_window(cls, "", WS_CHILD | WS_VISIBLE, r, parent, 0);
    }
    // Retrieves and dispatches what is queued; returns the retrieved messages.
    std::vector<Msg> drain() {
        std::vector<Msg> got;
        Msg m;
        // Peeking keeps going until the queue reports nothing. Because `dispatch_message` runs
        // handlers, anything those handlers post is also drained in the same call.
        while (peek_message(m)) {
            got.push_back(m);
            // `WM_QUIT` is kept in the result but is neither translated nor dispatched.
            if (m.message == WM_QUIT) continue;
            // Translation comes before dispatch, which is how a key-down yields the `WM_CHAR`
            // messages that the typing tests count.
            translate_message(m);
            dispatch_message(m);
        }
        return got;
    }
    // When `only` is 0, messages from every window are kept; otherwise only those for that window.
    std::vector<uint32_t> codes_of(const std::vector<Msg>& ms, HWnd only = 0) {
        std::vector<uint32_t> codes;
        for (auto& m : ms)
            if (!only || m.window == only) codes.push_back(m.message);
        return codes;
    }
    // The codes, less the moves that a press at a new point brings first.
    std::vector<uint32_t> without_moves(const std::vector<Msg>& ms) {
        std::vector<uint32_t> codes = codes_of(ms);
        std::erase(codes, WM_MOUSEMOVE);
        return codes;
    }
    // The codes keep the order they were recorded in. Codes missing from `keep` are skipped, not
    // just moved aside.
    std::vector<uint32_t> seen_codes(std::initializer_list<uint32_t> keep) {
        std::vector<uint32_t> codes;
        for (auto& s : seen)
            if (std::find(keep.begin(), keep.end(), s.message) != keep.end())
                codes.push_back(s.message);
        return codes;
    }
};

// This counts callback invocations, so a test can tell whether a timer with a callback was
// dispatched to it.
int timer_calls = 0;
void count_timer(HWnd, uint32_t, uint64_t, uint32_t) {
    ++timer_calls;
}

} // namespace

TEST_F(WindowLayerTest, QueueOrderIsPostedQuitInputPaintTimer) {
    // The events are made in the order timer, paint, quit, pointer, post. Retrieval has to reorder
    // them by kind.
    HWnd w = top();
    drain(); // the first paint
    // The timer has id 7 and a 10 ms interval. Advancing 20 ms makes it due.
    set_timer(w, 7, 10, nullptr);
    headless->advance(20);
    invalidate_rect(w, nullptr, false);
    post_quit_message(3);
    input_pointer_move({150, 150});
    post_message(w, WM_USER, 1, 2);
    Msg m;
    std::vector<uint32_t> order;
    // The loop is capped at five because a pending paint keeps being reported until the window is
    // validated.
    for (int i = 0; i < 5 && peek_message(m); ++i) {
        order.push_back(m.message);
        // Validating at once keeps `WM_PAINT` from being returned a second time ahead of the
        // timer.
        if (m.message == WM_PAINT) validate_rect(w, nullptr);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{WM_USER, WM_QUIT, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
    // The last message retrieved is the timer, and its `wparam` carries the timer id given to
    // `set_timer`.
    EXPECT_EQ(m.wparam, 7u);
}

TEST_F(WindowLayerTest, HandlesAreNeverReusedAndSlotsReadByByteIndex) {
    HWnd a = top();
    // Slots are addressed by byte offset into an 80-byte area. This writes the four bytes starting
    // at offset 60.
    set_window_long(a, 60, 0x12345678);
    set_window_long(a, 76, -5);
    EXPECT_EQ(get_window_long(a, 60), 0x12345678);
    // Little-endian bytes 60..63 hold 78 56 34 12. Reading four bytes from offset 62 gets 34 12
    // followed by two zero bytes, which is 0x1234.
    EXPECT_EQ(get_window_long(a, 62), 0x1234); // byte index, not slot index
    EXPECT_EQ(get_window_long(a, 76), -5);
    // Offset 76 is the last one whose four bytes end inside the area (76 + 4 = 80). Offset 77
    // would reach byte 81, so the read returns 0.
    EXPECT_EQ(get_window_long(a, 77), 0); // past the 80 bytes
    // A negative offset is refused, and the call returns 0.
    EXPECT_EQ(set_window_long(a, -4, 1), 0);
    destroy_window(a);
    HWnd b = top();
    // A new window never gets a destroyed window's handle back, so a stale handle cannot silently
    // reach the new one.
    EXPECT_NE(a, b);
    EXPECT_FALSE(is_window(a));
    // A new window's slots start at zero; nothing from the destroyed window's writes carries over.
    EXPECT_EQ(get_window_long(b, 60), 0);
}

TEST_F(WindowLayerTest, ChildrenKeepTheirControlIds) {
    // The last argument of `create_window` is the control id. The child's id, 0x12345, is wider
    // than 16 bits and is still returned in full.
    HWnd parent = create_window("Plain", "top", 0, {0, 0, 50, 50}, 0, 0, 7);
    HWnd child = create_window("Plain", "child", WS_CHILD, {0, 0, 10, 10}, parent, 0, 0x12345);
    HWnd plain = create_window("Plain", "plain", WS_CHILD, {0, 0, 10, 10}, parent, 0);
    EXPECT_EQ(get_control_id(parent), 0u); // a top-level's id slot holds no id
    EXPECT_EQ(get_control_id(child), 0x12345u);
    EXPECT_EQ(get_control_id(plain), 0u);
    destroy_window(parent);
    // Destroying the parent also destroys the child, and a destroyed handle reports id 0.
    EXPECT_EQ(get_control_id(child), 0u);
}

TEST_F(WindowLayerTest, DestroyGoesParentFirstAndDropsQueuedWork) {
    HWnd parent = top();
    HWnd kid = child(parent, {0, 0, 10, 10});
    HWnd grandkid = child(kid, {0, 0, 5, 5});
    // `other` is not in the destroyed tree. Its posted message must survive the destruction.
    HWnd other = top({400, 100, 500, 200});
    drain();
    post_message(kid, WM_USER, 0, 0);
    post_message(other, WM_USER + 1, 0, 0);
    timer_calls = 0;
    set_timer(grandkid, 1, 10, count_timer);
    set_focus(grandkid);
    // Focus and capture are both placed inside the tree, so the test can check that destruction
    // clears them.
    set_capture(kid);
    seen.clear();
    // The log is cleared right before destruction so it holds only the messages that destruction
    // sends.
    destroy_window(parent);
    std::vector<std::pair<HWnd, uint32_t>> destroys;
    for (auto& s : seen)
        if (s.message == WM_DESTROY) destroys.push_back({s.window, s.message});
    // `WM_DESTROY` goes to the parent first, then down through each generation.
    EXPECT_EQ(destroys, (std::vector<std::pair<HWnd, uint32_t>>{
                            {parent, WM_DESTROY}, {kid, WM_DESTROY}, {grandkid, WM_DESTROY}}));
    headless->advance(100);
    auto got = drain();
    // The message posted to `kid` is dropped, and the one posted to the unrelated window is kept.
    EXPECT_EQ(codes_of(got), (std::vector<uint32_t>{WM_USER + 1}));
    // The grandchild's timer is gone even though 100 ms have passed, well over its 10 ms interval.
    EXPECT_EQ(timer_calls, 0);
    EXPECT_EQ(get_capture(), 0u);
    EXPECT_EQ(get_focus(), 0u);
    EXPECT_FALSE(is_window(grandkid));
}

TEST_F(WindowLayerTest, TimersAreClampedReplacedAndNeverBurst) {
    HWnd w = top();
    drain();
    set_timer(w, 1, 1, nullptr); // clamped to 10 ms
    // At 9 ms the clamped 10 ms interval has not yet passed.
    headless->advance(9);
    EXPECT_TRUE(drain().empty());
    headless->advance(1);
    EXPECT_EQ(codes_of(drain()), (std::vector<uint32_t>{WM_TIMER}));
    // A loop that comes back late gets one WM_TIMER, not one per interval.
    headless->advance(1000);
    // The 1000 ms gap covers a hundred intervals, but only one `WM_TIMER` is produced.
    EXPECT_EQ(codes_of(drain()), (std::vector<uint32_t>{WM_TIMER}));
    // Setting it again replaces it.
    set_timer(w, 1, 500, nullptr);
    headless->advance(100);
    // 100 ms would have fired the old 10 ms timer many times. The new 500 ms interval has not come
    // due yet.
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(kill_timer(w, 1));
    // A timer that has already been killed reports false.
    EXPECT_FALSE(kill_timer(w, 1));
}

TEST_F(WindowLayerTest, BlockingWaitJumpsToTheNextTimerOrGivesUp) {
    HWnd w = top();
    drain();
    timer_calls = 0;
    set_timer(w, 3, 250, count_timer);
    Msg m;
    // With nothing queued, the blocking wait moves the headless clock forward to the timer's due
    // time instead of waiting in real time.
    ASSERT_EQ(get_message(m), 1);
    EXPECT_EQ(m.message, WM_TIMER);
    // The message's time is the virtual clock, which jumped from 0 to the 250 ms interval.
    EXPECT_EQ(m.time, 250u);
    dispatch_message(m);
    // Dispatching a `WM_TIMER` whose timer has a callback calls that callback.
    EXPECT_EQ(timer_calls, 1);
    kill_timer(w, 3);
    testing::internal::CaptureStdout();
    // With no timer, input or post pending, nothing can ever arrive. `get_message` returns -1 and
    // prints a notice to stdout.
    EXPECT_EQ(get_message(m), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("can never come"), std::string::npos);
    post_quit_message(0);
    // A quit message makes `get_message` return 0.
    EXPECT_EQ(get_message(m), 0);
}

namespace {
// This is the window that `relay_proc` sends to, which is itself, giving nested sends.
HWnd relay_target = 0;
// `depth` counts the nested `WM_USER` calls in progress, and `deepest` keeps the most that were
// open at once.
int depth = 0, deepest = 0;
int64_t relay_proc(HWnd w, uint32_t m, uint64_t wp, int64_t lp) {
    if (m != WM_USER) return def_window_proc(w, m, wp, lp);
    ++depth;
    deepest = std::max(deepest, depth);
    // Each level forwards `wp - 1` and adds 1 to the answer. At `wp == 0` it returns `lp`.
    // Starting from (4, 100), the calls go 4→3→2→1→0, and the result is 100 + 4 = 104.
    int64_t r = wp > 0 ? send_message(relay_target, WM_USER, wp - 1, lp) + 1 : lp;
    --depth;
    return r;
}
} // namespace

TEST_F(WindowLayerTest, SendMessageIsDirectAndReentrant) {
    register_class({"Relay", relay_proc, 0, 0});
    // The class was registered as "Relay" and is looked up as "RELAY".
    relay_target = create_window("RELAY", "", 0, {}, 0, 0); // class names ignore case
    ASSERT_NE(relay_target, 0u);
    EXPECT_EQ(send_message(relay_target, WM_USER, 4, 100), 104);
    // Five calls were open at once (wp 4 down to 0). This shows `send_message` calls the procedure
    // directly and allows re-entry.
    EXPECT_EQ(deepest, 5);
    // A handle that names no window gets 0 back.
    EXPECT_EQ(send_message(0xDEAD, WM_USER, 0, 0), 0);
}

TEST_F(WindowLayerTest, PostingFromAnotherThreadKeepsOrder) {
    HWnd w = top();
    drain();
    std::thread poster([w] {
        // Each message's `wparam` is its index, so the check below shows the 2000 posts came out
        // in the order they were made.
        for (int i = 0; i < 2000; ++i) post_message(w, WM_USER, i, 0);
    });
    // Joining before draining means every post is already queued when retrieval starts.
    poster.join();
    auto got = drain();
    ASSERT_EQ(got.size(), 2000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].wparam, i);
}

TEST_F(WindowLayerTest, KeyStateFollowsRetrievalAndTellsSides) {
    HWnd w = top();
    set_focus(w);
    drain();
    // The arguments are virtual key, scan code, extended flag, down, and the text typed. The scan
    // code is what tells left from right.
    input_key(VK_SHIFT, 0x36, false, true, 0);  // right shift
    input_key(VK_CONTROL, 0x1D, true, true, 0); // right control
    EXPECT_GE(get_key_state(VK_SHIFT), 0);      // nothing retrieved yet
    // The async state follows input as it arrives, unlike `get_key_state`.
    EXPECT_LT(get_async_key_state(VK_SHIFT), 0);
    Msg m;
    ASSERT_TRUE(peek_message(m));
    // After the first peek, the shift press is retrieved and the key state follows it: the right
    // side is down, the left side is not.
    EXPECT_LT(get_key_state(VK_SHIFT), 0);
    EXPECT_LT(get_key_state(VK_RSHIFT), 0);
    EXPECT_GE(get_key_state(VK_LSHIFT), 0);
    // The control press is still queued, so control is not down yet.
    EXPECT_GE(get_key_state(VK_CONTROL), 0);
    ASSERT_TRUE(peek_message(m));
    EXPECT_LT(get_key_state(VK_RCONTROL), 0);
    // The extended flag passed to `input_key` shows up as `KF_EXTENDED` in `lparam`.
    EXPECT_TRUE(m.lparam & KF_EXTENDED);
    input_key(VK_SHIFT, 0x36, false, false, 0);
    drain();
    // Retrieving the release clears shift again.
    EXPECT_GE(get_key_state(VK_SHIFT), 0);
}

// A key let go once the window it was queued for has gone (a dialog that
// a chord's key closes), or while no window has the keyboard, is not left
// held: the key state follows it all the same, and nothing receives it.
TEST_F(WindowLayerTest, KeyStateFollowsKeysNoWindowTakes) {
    HWnd w = top();
    set_focus(w);
    input_key(VK_CONTROL, 0x1D, false, true, 0);
    drain();
    ASSERT_LT(get_key_state(VK_CONTROL), 0);
    // The release is queued for `w`, and `w` is destroyed before the release is retrieved.
    input_key(VK_CONTROL, 0x1D, false, false, 0);
    destroy_window(w);
    seen.clear();
    drain();
    // The orphaned release still clears control when the queue reaches it.
    EXPECT_GE(get_key_state(VK_CONTROL), 0);
    // Focus is gone now, so these keys have no window. The key state still follows each press and
    // each release.
    for (bool down : {true, false}) {
        input_key(VK_SHIFT, 0x2A, false, down, 0);
        drain();
        EXPECT_EQ(get_key_state(VK_SHIFT) < 0, down);
    }
    // Nothing was delivered to any window after the log was cleared.
    EXPECT_TRUE(seen.empty());
}

// What the backend finds held brings the key state along, in order with
// the input before it: a release that another window's grab took (a
// context menu's) leaves nothing held, a modifier found held holds its
// left side, and no window receives anything of it.
TEST_F(WindowLayerTest, KeyStateTakesWhatIsFoundHeld) {
    struct Case {
        const char* name;
        // `before` queues input whose matching release never arrives. `held` is the mask passed to
        // `input_held` as the backend's report of what is held.
        void (*before)(); // input that leaves keys held, its releases lost
        uint32_t held;
        std::vector<uint32_t> down, up; // virtual keys after the notice
    };
    // In each case, `down` lists keys that must read as held after the notice and `up` lists keys
    // that must read as released, for both the queued and the async state.
    const Case cases[] = {
        {"right button released in a grab",
         [] {
             input_button(Button::right, true, {150, 150});
         },
         0,
         {},
         {VK_RBUTTON}},
        {"left and middle found held",
         [] {},
         held_left | held_middle,
         {VK_LBUTTON, VK_MBUTTON},
         {VK_RBUTTON}},
        {"right alt released elsewhere",
         [] { input_key(VK_MENU, 0x38, true, true, 0); },
         0,
         {},
         {VK_MENU, VK_LMENU, VK_RMENU}},
        {"shift and control found held",
         [] {},
         held_shift | held_control,
         {VK_SHIFT, VK_LSHIFT, VK_CONTROL, VK_LCONTROL},
         {VK_RSHIFT, VK_RCONTROL, VK_MENU}},
        {"alt kept with a right button let go",
         [] {
             // A left alt pressed before the notice stays held when the mask also has `held_alt`,
             // while the right button, missing from the mask, is released.
             input_key(VK_MENU, 0x38, false, true, 0);
             input_button(Button::right, true, {150, 150});
         },
         held_alt,
         {VK_MENU, VK_LMENU},
         {VK_RBUTTON, VK_RMENU}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWnd w = top();
        set_focus(w);
        drain();
        c.before();
        // The notice is queued after `before`'s input, so the key state changes in order with that
        // input.
        input_held(c.held);
        // A key after the notice shows the window's input still arrives once the notice is taken.
        input_key('A', 0x1E, false, true, 'a');
        seen.clear();
        auto got = drain();
        for (uint32_t vk : c.down) {
            EXPECT_LT(get_key_state(vk), 0) << vk;
            EXPECT_LT(get_async_key_state(vk), 0) << vk;
        }
        for (uint32_t vk : c.up) {
            EXPECT_GE(get_key_state(vk), 0) << vk;
            EXPECT_GE(get_async_key_state(vk), 0) << vk;
        }
        // The window gets the input before the notice and the key after
        // it, nothing more.
        auto key = std::find_if(got.begin(), got.end(), [](const Msg& m) {
            return (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && m.wparam == 'A';
        });
        EXPECT_NE(key, got.end());
        // Every retrieved message is input for `w`. The notice itself produces no message for any
        // window.
        for (auto& m : got) EXPECT_TRUE(m.window == w && is_input_message(m.message)) << m.message;
        // Found as the key state already has it, nothing is queued.
        input_held(c.held);
        // Repeating the same mask changes nothing, so nothing is queued.
        EXPECT_TRUE(drain().empty());
        // The layer is restarted for each case so held keys do not carry into the next one.
        // `TearDown` stops the last one.
        layer_stop();
        SetUp();
    }
}

TEST_F(WindowLayerTest, KeyDownsTypeTheExpectedCharacters) {
    struct Case {
        const char* name;
        std::vector<uint32_t> held; // modifiers held first
        // `vk` is the key that is pressed, and `text` is the character the backend reports for it
        // (0 for none).
        uint32_t vk, text;
        std::vector<uint64_t> chars;
    } cases[] = {
        {"letter", {}, 'A', 'a', {'a'}},
        {"shifted letter", {VK_SHIFT}, 'A', 'A', {'A'}},
        {"ctrl+a", {VK_CONTROL}, 'A', 'a', {1}},
        {"ctrl+shift+z", {VK_CONTROL, VK_SHIFT}, 'Z', 'Z', {26}},
        {"ctrl+backspace", {VK_CONTROL}, VK_BACK, 0, {127}},
        {"ctrl+return", {VK_CONTROL}, VK_RETURN, 0, {10}},
        {"backspace", {}, VK_BACK, 0, {8}},
        {"tab", {}, VK_TAB, 0, {9}},
        {"return", {}, VK_RETURN, 0, {13}},
        {"escape", {}, VK_ESCAPE, 0, {27}},
        {"alt chord", {VK_MENU}, 'A', 'a', {}},
        {"ctrl+digit", {VK_CONTROL}, '1', '1', {}},
        {"F5", {}, VK_F5, 0, {}},
        {"astral", {}, 'A', 0x1F600, {0xD83D, 0xDE00}},
    };
    HWnd w = top();
    set_focus(w);
    // One window is used across all cases. Each case releases every key it pressed, so nothing
    // stays held for the next case.
    for (auto& c : cases) {
        // Modifiers are given scan code 0; only their virtual key is needed here.
        for (uint32_t vk : c.held) input_key(vk, 0, false, true, 0);
        input_key(c.vk, 0x1E, false, true, c.text);
        input_key(c.vk, 0x1E, false, false, 0);
        for (uint32_t vk : c.held) input_key(vk, 0, false, false, 0);
        std::vector<uint64_t> chars;
        for (auto& m : drain())
            if (m.message == WM_CHAR) chars.push_back(m.wparam);
        EXPECT_EQ(chars, c.chars) << c.name;
    }
}

TEST_F(WindowLayerTest, AltMakesSystemKeys) {
    HWnd w = top();
    set_focus(w);
    drain();
    input_key(VK_MENU, 0x38, false, true, 0);
    input_key('X', 0x2D, false, true, 'x');
    input_key('X', 0x2D, false, false, 0);
    input_key(VK_MENU, 0x38, false, false, 0);
    auto got = drain();
    // While alt is held, both presses and both releases come as system keys, and the alt chord
    // types no `WM_CHAR`.
    EXPECT_EQ(codes_of(got),
              (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSKEYUP}));
    // `got[1]`, the X press, carries `KF_ALTDOWN`, and `got[2]`, its release, carries `KF_UP`.
    EXPECT_TRUE(got[1].lparam & KF_ALTDOWN);
    EXPECT_TRUE(got[2].lparam & KF_UP);
}

TEST_F(WindowLayerTest, CaptureRoutesEveryPointerMessage) {
    HWnd a = top({0, 0, 100, 100});
    HWnd b = top({200, 0, 300, 100});
    drain();
    set_capture(a);
    // The pointer is over `b`, but capture sends all three messages to `a`.
    input_pointer_move({250, 50});
    input_button(Button::left, true, {250, 50});
    input_wheel(-120, {250, 50});
    auto got = drain();
    ASSERT_EQ(got.size(), 3u);
    for (auto& m : got) EXPECT_EQ(m.window, a);
    // The point is given in `a`'s client coordinates. `a` starts at x 0, so x stays 250 even
    // though that lies outside `a`.
    EXPECT_EQ(point_param_x(got[0].lparam), 250);
    EXPECT_EQ(got[1].wparam, MK_LBUTTON);
    // The wheel delta is in the signed high 16 bits of `wparam`.
    EXPECT_EQ(int16_t(got[2].wparam >> 16), -120);
    seen.clear();
    // Releasing capture sends `WM_CAPTURECHANGED` right away instead of queueing it, which is why
    // it shows up in the log.
    release_capture();
    EXPECT_EQ(seen_codes({WM_CAPTURECHANGED}), (std::vector<uint32_t>{WM_CAPTURECHANGED}));
    input_pointer_move({251, 50});
    auto after = drain();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].window, b);
    // Without capture, the move goes to `b`, which is under the pointer. 251 − 200 gives client x
    // 51.
    EXPECT_EQ(point_param_x(after[0].lparam), 51);
}

// Input for a disabled window, or for one inside a disabled window, is
// dropped when taken, the key state following it; a click over a disabled
// child goes to its parent.
TEST_F(WindowLayerTest, DisabledWindowsAndTheirChildrenTakeNoInput) {
    HWnd win = top({0, 0, 200, 200});
    HWnd panel = child(win, {10, 10, 110, 110});
    HWnd button = child(panel, {10, 10, 60, 40});
    // The pointer is placed over the button first. The drain then removes that move, so each
    // case's messages start with the click.
    set_focus(button);
    input_pointer_move({30, 30});
    drain();
    const std::vector<uint32_t> click{WM_LBUTTONDOWN, WM_LBUTTONUP};
    const std::vector<uint32_t> typed{WM_KEYDOWN, WM_CHAR, WM_KEYUP};
    struct Case {
        HWnd disabled;
        HWnd clicked; // the window a click on the button reaches (0: none)
    };
    // Each case disables one more level of the chain. A click over the button reaches the nearest
    // enabled ancestor below the disabled window, and nothing at all when the top-level window is
    // disabled.
    for (Case c : {Case{0, button}, Case{button, panel}, Case{panel, win}, Case{win, 0}}) {
        if (c.disabled) enable_window(c.disabled, false);
        input_button(Button::left, true, {30, 30});
        input_button(Button::left, false, {30, 30});
        input_key(VK_SPACE, 0x39, false, true, ' ');
        input_key(VK_SPACE, 0x39, false, false, 0);
        auto got = drain();
        for (HWnd w : {win, panel, button}) {
            std::vector<uint32_t> wanted = w == c.clicked ? click : std::vector<uint32_t>{};
            // The keys reach the focused button only while nothing holding it is disabled.
            if (w == button && !c.disabled) wanted.insert(wanted.end(), typed.begin(), typed.end());
            EXPECT_EQ(codes_of(got, w), wanted) << "disabled " << c.disabled << ", window " << w;
        }
        // The space release was dropped, yet the key state still shows space as up.
        EXPECT_GE(get_key_state(VK_SPACE), 0); // the dropped key-up was followed
        // The window is re-enabled before the next case, so each case has exactly one disabled
        // window.
        if (c.disabled) enable_window(c.disabled, true);
    }
}

// A dragged window takes the capture at its press and moves while the
// pointer's later input waits in the queue: each message goes to the
// window and point where they are when it is taken.
TEST_F(WindowLayerTest, PointerMessagesAreReadWhereTheWindowIsWhenTaken) {
    HWnd parent = top({0, 0, 400, 400});
    HWnd dragged = child(parent, {20, 20, 60, 60});
    // Starting at (30,30), the pointer is over `dragged`, whose client (0,0) is at (20,20), so it
    // sits at client (10,10).
    input_pointer_move({30, 30});
    drain();
    input_button(Button::left, true, {30, 30});
    input_pointer_move({38, 35});
    // This point is outside the window's old rectangle (20..60). Capture, set when the press is
    // taken, keeps it with `dragged`.
    input_pointer_move({76, 70}); // outside the window where it was
    input_button(Button::left, false, {76, 70});
    std::vector<Point> seen_at;
    Msg m;
    while (peek_message(m)) {
        EXPECT_EQ(m.window, dragged);
        Point at{point_param_x(m.lparam), point_param_y(m.lparam)};
        seen_at.push_back(at);
        // Capture is taken at retrieval, before the moves behind it are read, so they are routed
        // under it.
        if (m.message == WM_LBUTTONDOWN) set_capture(dragged);
        // The window follows the pointer, the pressed point kept under it.
        if (m.message == WM_MOUSEMOVE) {
            // The window shifts by `at − (10,10)`. The first move, at (18,15), moves it to
            // (28,25). The second is read at (76−28, 70−25) = (48,45) and moves it by (38,35).
            Rect r = window_rect(dragged);
            set_window_pos(dragged, {r.left + at.x - 10, r.top + at.y - 10, r.right + at.x - 10,
                                     r.bottom + at.y - 10});
        }
    }
    // The release at (76,70) is read against the final rectangle at (66,60), which gives (10,10)
    // again.
    EXPECT_EQ(seen_at, (std::vector<Point>{{10, 10}, {18, 15}, {48, 45}, {10, 10}}));
    EXPECT_EQ(window_rect(dragged), (Rect{66, 60, 106, 100}));
}

TEST_F(WindowLayerTest, EnteringAChildLeavesTheParent) {
    HWnd parent = top({0, 0, 200, 200});
    HWnd kid = child(parent, {50, 50, 100, 100});
    drain();
    input_pointer_move({10, 10});
    drain();
    // Tracking is requested while the pointer is inside the parent and outside the child.
    track_mouse_event(parent);
    input_pointer_move({20, 10});
    EXPECT_EQ(codes_of(drain()), (std::vector<uint32_t>{WM_MOUSEMOVE}));
    input_pointer_move({60, 60});
    auto got = drain();
    ASSERT_EQ(got.size(), 2u);
    // `WM_MOUSELEAVE` reaches the parent ahead of the child's move. The child sees the point at 60
    // − 50 = 10.
    EXPECT_EQ(got[0].message, WM_MOUSELEAVE);
    EXPECT_EQ(got[0].window, parent);
    EXPECT_EQ(got[1].window, kid);
    EXPECT_EQ(point_param_x(got[1].lparam), 10);
    // One notice per request; the pointer leaving the layer sends one too.
    track_mouse_event(kid);
    // The pointer leaves twice, but the tracking request is used up by the first exit, so only one
    // notice comes.
    input_pointer_gone();
    input_pointer_gone();
    EXPECT_EQ(codes_of(drain()), (std::vector<uint32_t>{WM_MOUSELEAVE}));
}

TEST_F(WindowLayerTest, DoubleClicksFollowTheLayerRule) {
    top({0, 0, 100, 100}, "Clicks");
    top({200, 0, 300, 100});
    drain();
    // The second press is 2 px to the right of the first. A gap of 2000 ms afterwards keeps the
    // next pair from being joined to this one.
    auto click_twice = [&](Point p, double gap) {
        input_button(Button::left, true, p);
        input_button(Button::left, false, p);
        headless->advance(gap);
        input_button(Button::left, true, {p.x + 2, p.y});
        input_button(Button::left, false, {p.x + 2, p.y});
        headless->advance(2000);
        return without_moves(drain());
    };
    std::vector<uint32_t> dbl{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    std::vector<uint32_t> two{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
    EXPECT_EQ(click_twice({10, 10}, 100), dbl);
    // The second press comes 600 ms after the first, too late to count as a double click.
    EXPECT_EQ(click_twice({10, 10}, 600), two);  // too slow
    // Clicks on the "Plain" window never produce `WM_LBUTTONDBLCLK`.
    EXPECT_EQ(click_twice({210, 10}, 100), two); // class without double clicks
    // A third press starts a new pair.
    for (int i = 0; i < 3; ++i) {
        input_button(Button::left, true, {10, 10});
        input_button(Button::left, false, {10, 10});
    }
    // The third press would have paired with the second, but the second already finished a double
    // click, so the third counts as a plain down.
    EXPECT_EQ(without_moves(drain()),
              (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                     WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(WindowLayerTest, FocusAndActivationSendTheirMessages) {
    HWnd a = top({0, 0, 100, 100});
    HWnd a_field = child(a, {0, 0, 10, 10});
    HWnd b = top({200, 0, 300, 100});
    seen.clear();
    // Focusing a child of an inactive window activates that window first.
    set_focus(a_field);
    set_focus(b);
    std::vector<std::tuple<HWnd, uint32_t, uint64_t>> got;
    for (auto& s : seen)
        if (s.message == WM_ACTIVATE || s.message == WM_SETFOCUS || s.message == WM_KILLFOCUS)
            got.push_back({s.window, s.message, s.wparam});
    using T = std::tuple<HWnd, uint32_t, uint64_t>;
    // `WM_KILLFOCUS` names the window gaining focus, and `WM_SETFOCUS` names the window losing it.
    // Moving to `b` deactivates `a` before the field loses focus.
    EXPECT_EQ(got, (std::vector<T>{
                       T{a, WM_ACTIVATE, WA_ACTIVE},
                       T{a, WM_SETFOCUS, 0}, // the default procedure focuses it
                       T{a, WM_KILLFOCUS, a_field},
                       T{a_field, WM_SETFOCUS, a},
                       T{a, WM_ACTIVATE, WA_INACTIVE},
                       T{a_field, WM_KILLFOCUS, 0},
                       T{b, WM_ACTIVATE, WA_ACTIVE},
                       T{b, WM_SETFOCUS, 0},
                   }));
    EXPECT_EQ(get_active_window(), b);
    EXPECT_EQ(get_focus(), b);
}

TEST_F(WindowLayerTest, OnePaintForTheUnionClippedToIt) {
    HWnd w = top({0, 0, 100, 100});
    drain();
    Rect r1{10, 10, 20, 20}, r2{50, 60, 70, 80};
    invalidate_rect(w, &r1, false);
    // The two invalidations are merged, and a single `WM_PAINT` handles both.
    invalidate_rect(w, &r2, false);
    Msg m;
    ASSERT_TRUE(peek_message(m));
    ASSERT_EQ(m.message, WM_PAINT);
    PaintStruct ps;
    cairo_t* cr = begin_paint(w, ps);
    ASSERT_NE(cr, nullptr);
    // The paint bounds are the union: left/top from r1 (10,10) and right/bottom from r2 (70,80).
    EXPECT_EQ(ps.paint, (Rect{10, 10, 70, 80}));
    cairo_set_source_rgb(cr, 1, 0, 0);
    // The whole surface is painted, but drawing is clipped to the two invalid rectangles, not
    // their bounds.
    cairo_paint(cr);
    end_paint(w, ps);
    EXPECT_FALSE(peek_message(m)); // valid again: no second WM_PAINT
    cairo_surface_t* s = window_surface(w);
    // The surface is flushed so that reading its raw bytes shows cairo's drawing.
    cairo_surface_flush(s);
    auto pixel = [&](int x, int y) {
        auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
        return reinterpret_cast<uint32_t*>(row)[x];
    };
    // In cairo's ARGB32 format, opaque red reads as 0xFFFF0000 when taken as a native 32-bit word.
    EXPECT_EQ(pixel(15, 15), 0xFFFF0000u);
    EXPECT_EQ(pixel(65, 75), 0xFFFF0000u);
    EXPECT_EQ(pixel(30, 30), 0u); // inside the bounds, outside the region
    EXPECT_EQ(pixel(5, 5), 0u);
}

// Each pixel of a 40x30 surface tells where it was drawn: (y << 8) | x.
TEST_F(WindowLayerTest, ScrollMovesPixelsAndLeavesWhatItUncoversToPaint) {
    struct Case {
        Point distance;
        // `area` is the part of the client area that scrolls; pixels outside it must stay put.
        Rect area;      // empty: the whole client area
        Rect uncovered; // the invalid bounds after the move
    };
    const Case cases[] = {
        {{0, 5}, {}, {0, 0, 40, 5}},
        {{0, -7}, {}, {0, 23, 40, 30}},
        {{3, 0}, {}, {0, 0, 3, 30}},
        {{-2, 4}, {}, {0, 0, 40, 30}}, // an L: its bounds are the client area
        {{0, 4}, {10, 10, 30, 20}, {10, 10, 30, 14}},
        {{0, 12}, {0, 0, 40, 10}, {0, 0, 40, 10}}, // further than the area: nothing stays
    };
    HWnd w = top({0, 0, 40, 30});
    drain();
    cairo_surface_t* s = window_surface(w);
    auto pixels = [&] { return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s)); };
    // The stride is in bytes, so dividing by 4 gives a row length in 32-bit pixels.
    int stride = cairo_image_surface_get_stride(s) / 4;
    auto mark = [](int x, int y) { return 0xFF000000u | uint32_t(y) << 8 | uint32_t(x); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance.x << "," << c.distance.y);
        cairo_surface_flush(s);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) pixels()[y * stride + x] = mark(x, y);
        // Direct writes have to be marked dirty so cairo picks them up before scrolling copies
        // pixels.
        cairo_surface_mark_dirty(s);
        // The surface is validated before each scroll so that the update region comes from the
        // scroll alone.
        validate_rect(w, nullptr);
        Rect area = c.area.empty() ? Rect{0, 0, 40, 30} : c.area;
        ASSERT_TRUE(scroll_window(w, c.distance, c.area.empty() ? nullptr : &c.area));
        cairo_surface_flush(s);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                Point from{x - c.distance.x, y - c.distance.y};
                // A destination pixel is checked only if both it and its source are in the area.
                // Uncovered pixels are not checked, because only their invalidation matters.
                bool moved = area.contains({x, y}) && area.contains(from);
                bool kept = !area.contains({x, y});
                if (moved || kept)
                    ASSERT_EQ(pixels()[y * stride + x], moved ? mark(from.x, from.y) : mark(x, y))
                        << x << "," << y;
            }
        Rect invalid;
        ASSERT_TRUE(get_update_rect(w, invalid));
        EXPECT_EQ(invalid, c.uncovered);
    }
    // What was still to paint moves with the pixels.
    validate_rect(w, nullptr);
    Rect stale{0, 20, 40, 22};
    invalidate_rect(w, &stale, false);
    // The invalid rows 20..22 move up 5 to 15..17. The scroll also uncovers the bottom rows
    // 25..30, and the union's bounds are 15..30.
    scroll_window(w, {0, -5}, nullptr);
    Rect invalid;
    ASSERT_TRUE(get_update_rect(w, invalid));
    EXPECT_EQ(invalid, (Rect{0, 15, 40, 30}));
    validate_rect(w, nullptr);
    Rect outside{50, 50, 60, 60};
    // An area outside the client area makes the scroll fail and return false. So does a handle
    // that names no window.
    EXPECT_FALSE(scroll_window(w, {0, 1}, &outside));
    EXPECT_FALSE(scroll_window(HWnd(9999), {0, 1}, nullptr));
}

// A surface is held only while it shows a drawn pixel: a paint that
// leaves it all clear gives it back, and a layered window painted clear
// lets the pointer through to the window below.
TEST_F(WindowLayerTest, SurfacesAreHeldOnlyWhilePixelsAreDrawn) {
    HWnd below = top({0, 0, 40, 30});
    // `WS_EX_LAYERED` means clear pixels let `window_from_point` pass through to the window below.
    HWnd w = create_window_ex(WS_EX_LAYERED, "Plain", "", WS_VISIBLE, {0, 0, 40, 30}, 0, 0);
    drain(); // the first paints draw nothing
    EXPECT_EQ(held_surface(below), nullptr);
    EXPECT_EQ(held_surface(w), nullptr);
    EXPECT_EQ(window_from_point({7, 7}), below);
    struct Step {
        Rect area;
        double alpha; // painted over the area with this red
        bool held;
    };
    const Step steps[] = {
        {{5, 5, 10, 10}, 0, false}, // a fresh surface left clear
        {{5, 5, 10, 10}, 1, true},
        {{20, 20, 30, 30}, 0, true}, // clear here, still drawn elsewhere
        {{0, 0, 40, 30}, 0, false},  // the whole surface cleared
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.area.left << " alpha " << step.alpha);
        invalidate_rect(w, &step.area, false);
        PaintStruct ps;
        cairo_t* cr = begin_paint(w, ps);
        ASSERT_NE(cr, nullptr);
        // `SOURCE` replaces pixels rather than blending over them. Without it, painting with alpha
        // 0 would leave earlier red in place instead of clearing it.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 1, 0, 0, step.alpha);
        cairo_paint(cr);
        end_paint(w, ps);
        EXPECT_EQ(held_surface(w) != nullptr, step.held);
        // At (7,7), `w` is hit only while its surface is held. A clear layered window passes the
        // point through to `below`.
        EXPECT_EQ(window_from_point({7, 7}), step.held ? w : below);
    }
    // Asked for, the surface is made again, clear.
    cairo_surface_t* s = window_surface(w);
    cairo_surface_flush(s);
    // The surface made again starts fully transparent and keeps none of the earlier red.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s))[0], 0u);
}

TEST_F(WindowLayerTest, EraseComesBeforePaintingWhenAsked) {
    HWnd w = top({0, 0, 50, 50});
    drain();
    seen.clear();
    invalidate_rect(w, nullptr, true);
    drain();
    // The log records at procedure entry. The erase is sent while `WM_PAINT` is being handled, so
    // it is logged after `WM_PAINT`.
    EXPECT_EQ(seen_codes({WM_PAINT, WM_ERASEBKGND}),
              (std::vector<uint32_t>{WM_PAINT, WM_ERASEBKGND}));
}

TEST_F(WindowLayerTest, MonitorsKeepHandlesAndAnnounceChanges) {
    HWnd w = top({0, 0, 100, 100});
    set_monitors({{"left", {0, 0, 1000, 800}, {0, 0, 1000, 760}, 1.0, 96},
                  {"right", {1000, 0, 2000, 800}, {1000, 0, 2000, 800}, 1.5, 144}});
    auto first = monitors();
    ASSERT_EQ(first.size(), 2u);
    // A rectangle across both belongs to the one holding most of it.
    EXPECT_EQ(monitor_from_rect({900, 0, 1200, 100}), first[1].handle);
    EXPECT_EQ(monitor_from_rect({700, 0, 1050, 100}), first[0].handle);
    EXPECT_EQ(monitor_from_point({5000, 10}), first[1].handle); // nearest
    EXPECT_EQ(monitor_from_window(w), first[0].handle);
    seen.clear();
    // Dropping "left" announces the change to the windows. "right" keeps its handle, and "left"'s
    // handle no longer gives information.
    set_monitors({{"right", {1000, 0, 2000, 800}, {1000, 0, 2000, 800}, 1.5, 144}});
    EXPECT_EQ(seen_codes({WM_DISPLAYCHANGE}), (std::vector<uint32_t>{WM_DISPLAYCHANGE}));
    EXPECT_EQ(monitors()[0].handle, first[1].handle);
    EXPECT_FALSE(monitor_info(first[0].handle));
    seen.clear();
    set_monitors({{"right", {1000, 0, 2000, 800}, {1000, 0, 2000, 800}, 1.5, 144}});
    // Setting the same list again sends nothing.
    EXPECT_TRUE(seen.empty());
    set_monitors({{"left", {0, 0, 1000, 800}, {0, 0, 1000, 760}, 1.0, 96}});
    EXPECT_NE(monitors()[0].handle, first[0].handle); // a handle is never reused
}

TEST_F(WindowLayerTest, SizesBelowZeroAreEmpty) {
    HWnd parent = top({0, 0, 200, 200});
    // A right edge smaller than the left is clamped to the left, and the same for the bottom,
    // giving an empty rectangle at (10,20).
    HWnd kid = child(parent, {10, 20, 5, 15});
    EXPECT_EQ(rect_in_parent(kid), (Rect{10, 20, 10, 20}));
    set_window_pos(kid, {10, 20, 50, 60});
    seen.clear();
    set_window_pos(kid, {30, 40, 25, -5});
    EXPECT_EQ(rect_in_parent(kid), (Rect{30, 40, 30, 40}));
    ASSERT_EQ(seen_codes({WM_SIZE}), (std::vector<uint32_t>{WM_SIZE}));
    // The size reported for the negative width and height is 0 × 0.
    EXPECT_EQ(point_param_x(seen.back().lparam), 0);
    EXPECT_EQ(point_param_y(seen.back().lparam), 0);
    drain();
    invalidate_rect(kid, nullptr, true);
    Rect pending;
    // An empty window has nothing that can be invalidated, so no update is pending.
    EXPECT_FALSE(get_update_rect(kid, pending));
}

TEST_F(WindowLayerTest, EdgesBeyondTheWindowSystemsRangeAreClamped) {
    HWnd parent = top({0, 0, 200, 200});
    HWnd kid = child(parent, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    // Each edge is clamped into ±`coordinate_limit`. Full-range input gives the widest rectangle,
    // whose width of 2 × limit must still fit.
    const Rect widest{-coordinate_limit, -coordinate_limit, coordinate_limit, coordinate_limit};
    EXPECT_EQ(rect_in_parent(kid), widest);
    EXPECT_EQ(rect_in_parent(kid).width(), 2 * coordinate_limit);
    // Both edges are clamped to the same limit, so this rectangle is empty too.
    set_window_pos(kid, {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN});
    EXPECT_EQ(rect_in_parent(kid),
              (Rect{coordinate_limit, -coordinate_limit, coordinate_limit, -coordinate_limit}));
}

TEST_F(WindowLayerTest, GeometryMovesAndSizesWithMessages) {
    HWnd parent = top({100, 100, 300, 300});
    HWnd kid = child(parent, {10, 20, 60, 70});
    // A child's window rectangle is in screen coordinates: the parent's origin (100,100) plus
    // (10,20).
    EXPECT_EQ(window_rect(kid), (Rect{110, 120, 160, 170}));
    EXPECT_EQ(screen_to_client(kid, {115, 125}), (Point{5, 5}));
    EXPECT_EQ(window_from_point({115, 125}), kid);
    EXPECT_EQ(window_from_point({105, 105}), parent);
    // No window covers (5,5), so the result is 0.
    EXPECT_EQ(window_from_point({5, 5}), 0u);
    seen.clear();
    set_window_pos(kid, {10, 20, 90, 70});
    // The left and top are unchanged, so only `WM_SIZE` is sent, with width 90 − 10 = 80.
    EXPECT_EQ(seen_codes({WM_MOVE, WM_SIZE}), (std::vector<uint32_t>{WM_SIZE}));
    EXPECT_EQ(point_param_x(seen.back().lparam), 80);
    show_window(kid, SW_HIDE);
    // A hidden child is skipped in hit testing, and its parent takes the point.
    EXPECT_EQ(window_from_point({115, 125}), parent);
}
