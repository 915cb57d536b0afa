// The one key stream: keys come out in the order they went in, a flood beyond the cap loses
// the newest and never splits an extended key, and Ctrl+Break goes before any key and stays.
#include <gtest/gtest.h>

#include "console/key_queue.h"

namespace zarb {
namespace {

TEST(KeyQueue, AFloodDropsTheNewestKeysAndKeepsTheOrderOfTheRest) {
    KeyQueue queue;
    for (std::size_t i = 0; i < KeyQueue::kCapacity + 10; ++i)
        queue.push(i % 2 == 0 ? KeyEvent{kScanUp, true} : KeyEvent{static_cast<uint8_t>('a' + i % 26), false});
    ASSERT_EQ(queue.size(), KeyQueue::kCapacity);
    for (std::size_t i = 0; i < KeyQueue::kCapacity; ++i) {
        const KeyEvent want = i % 2 == 0 ? KeyEvent{kScanUp, true} : KeyEvent{static_cast<uint8_t>('a' + i % 26), false};
        ASSERT_EQ(queue.next(), want) << "key " << i;
    }
    EXPECT_FALSE(queue.ready());
    EXPECT_EQ(queue.next(), std::nullopt);  // the keyboard must wait now
}

TEST(KeyQueue, CtrlBreakComesBeforeTheWaitingKeysAndStays) {
    KeyQueue queue;
    queue.push({'x', false});
    EXPECT_FALSE(queue.breakPressed());
    queue.pressBreak();
    for (int read = 0; read < 3; ++read) EXPECT_EQ(queue.next(), (KeyEvent{3, false}));
    EXPECT_TRUE(queue.breakPressed());
    EXPECT_EQ(queue.pop(), (KeyEvent{'x', false}));  // the key itself is still there
}

}  // namespace
}  // namespace zarb
