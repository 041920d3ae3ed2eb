// The barcode reader's signal: check digits, module counts and the bar/space layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/barcode_signal.h"

using namespace kaplor;

namespace {

// The signal as runs of modules: (colour, width in modules). Fails the test when a run is not a
// whole number of modules.
std::vector<std::pair<int, int>> moduleRuns() {
    std::vector<std::pair<int, int>> runs;
    int i = 0;
    while (i < BarcodeLength) {
        int j = i;
        while (j < BarcodeLength && BarcodeSignal[j] == BarcodeSignal[i]) ++j;
        EXPECT_EQ((j - i) % kBarcodeModuleSamples, 0) << "run at sample " << i;
        runs.push_back({BarcodeSignal[i], (j - i) / kBarcodeModuleSamples});
        i = j;
    }
    return runs;
}

// Widths of the four elements of each digit.
const int kWidths[10][4] = {{3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
                            {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2}};

// Expected module sequence, with adjacent equal colours merged (as moduleRuns reports them).
std::vector<std::pair<int, int>> expectedRuns(const std::string& code) {
    std::vector<std::pair<int, int>> seq;
    auto add = [&](int colour, int width) {
        if (!seq.empty() && seq.back().first == colour)
            seq.back().second += width;
        else
            seq.push_back({colour, width});
    };
    add(1, 20);
    add(0, 1), add(1, 1), add(0, 1);
    const size_t half = code.size() / 2;
    for (size_t i = 0; i < code.size(); ++i) {
        if (i == half) add(1, 1), add(0, 1), add(1, 1), add(0, 1), add(1, 1);
        const int d = code[i] - '0';
        const int first = i < half ? 1 : 0;
        for (int e = 0; e < 4; ++e) add(e % 2 == 0 ? first : 1 - first, kWidths[d][e]);
    }
    add(0, 1), add(1, 1), add(0, 1);
    add(1, 20);
    return seq;
}

}  // namespace

TEST(BarcodeSignal, CheckDigits) {
    EXPECT_EQ(barcodeCheckDigit("1234567"), 0);
    EXPECT_EQ(barcodeWithCheckDigit("1234567"), "12345670");
    EXPECT_EQ(barcodeCheckDigit("03600029145"), 2);
    EXPECT_EQ(barcodeWithCheckDigit("03600029145"), "036000291452");
    for (const char* bad : {"", "123456", "12345678", "1234567890", "123456789012", "12a4567"})
        EXPECT_EQ(barcodeCheckDigit(bad), -1) << bad;
}

TEST(BarcodeSignal, ModuleCountsAndLayout) {
    struct Case {
        const char* digits;
        const char* code;
        int modules;
    } cases[] = {{"1234567", "12345670", 107}, {"03600029145", "036000291452", 135}, {"0000000", "00000000", 107}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        ASSERT_TRUE(writeBarcodeSignal(c.digits));
        EXPECT_EQ(BarcodeLength, c.modules * kBarcodeModuleSamples);
        EXPECT_EQ(moduleRuns(), expectedRuns(c.code));
        // Quiet zones of space at both ends.
        EXPECT_EQ(BarcodeSignal[0], 1);
        EXPECT_EQ(BarcodeSignal[BarcodeLength - 1], 1);
        EXPECT_EQ(BarcodeSignal[20 * kBarcodeModuleSamples], 0);  // the start guard's first bar
    }
    EXPECT_LE(135 * kBarcodeModuleSamples, kBarcodeCapacity);
}

TEST(BarcodeSignal, InvalidInputWritesNothing) {
    ASSERT_TRUE(writeBarcodeSignal("1234567"));
    const int length = BarcodeLength;
    const std::vector<uint8_t> before(BarcodeSignal, BarcodeSignal + length);
    EXPECT_FALSE(writeBarcodeSignal("123456"));
    EXPECT_FALSE(writeBarcodeSignal("12345 67"));
    EXPECT_EQ(BarcodeLength, length);
    EXPECT_EQ(std::vector<uint8_t>(BarcodeSignal, BarcodeSignal + length), before);
}
