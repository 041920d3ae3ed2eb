#include "tools/barcode_signal.h"

namespace kaplor {


namespace {

// Module widths of the four elements of each digit (standard EAN/UPC encoding).
constexpr uint8_t kDigitWidths[10][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
};

constexpr uint8_t kBar = 0;
constexpr uint8_t kSpace = 1;
constexpr int kQuietModules = 20;

bool validDigits(std::string_view digits) {
    if (digits.size() != 7 && digits.size() != 11) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

class SignalWriter {
public:
    void modules(int count, uint8_t colour) {
        for (int i = 0; i < count * kBarcodeModuleSamples && pos_ < kBarcodeCapacity; ++i)
            BarcodeSignal[pos_++] = colour;
    }
    // A digit's four elements, the first one in `first` and alternating from there.
    void digit(int d, uint8_t first) {
        uint8_t colour = first;
        for (uint8_t w : kDigitWidths[d]) {
            modules(w, colour);
            colour ^= 1;
        }
    }
    int written() const { return pos_; }

private:
    int pos_ = 0;
};

}  // namespace

int barcodeCheckDigit(std::string_view digits) {
    if (!validDigits(digits)) return -1;
    int odd = 0, even = 0;
    for (size_t i = 0; i < digits.size(); ++i) (i % 2 == 0 ? odd : even) += digits[i] - '0';
    return (10 - (3 * odd + even) % 10) % 10;
}

std::string barcodeWithCheckDigit(std::string_view digits) {
    const int check = barcodeCheckDigit(digits);
    if (check < 0) return {};
    return std::string(digits) + static_cast<char>('0' + check);
}

bool writeBarcodeSignal(std::string_view digits) {
    const std::string code = barcodeWithCheckDigit(digits);
    if (code.empty()) return false;
    const size_t half = code.size() / 2;  // 4 of 8, 6 of 12
    SignalWriter w;
    w.modules(kQuietModules, kSpace);
    w.modules(1, kBar);
    w.modules(1, kSpace);
    w.modules(1, kBar);
    for (size_t i = 0; i < half; ++i) w.digit(code[i] - '0', kSpace);
    for (int i = 0; i < 5; ++i) w.modules(1, i % 2 == 0 ? kSpace : kBar);
    for (size_t i = half; i < code.size(); ++i) w.digit(code[i] - '0', kBar);
    w.modules(1, kBar);
    w.modules(1, kSpace);
    w.modules(1, kBar);
    w.modules(kQuietModules, kSpace);
    BarcodeLength = w.written();
    return true;
}

}  // namespace kaplor
