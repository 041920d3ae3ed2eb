#include "desktop/rom_list_model.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <numeric>

#include "library/rom_database.h"
#include "library/rom_list.h"

namespace kaplor {

namespace {

const char* const kColumnCaptions[kListColumns] = {
    "ファイル名", "マッパ番号", "英語名", "中国語名", "日本語名", "日本語名 (BIG5)",
    "会社名", "種別", "バージョン", "発売年", "価格",
};

// A strict decode: false when any byte sequence is not valid in the encoding.
bool decodeStrict(const char* encoding, const std::string& bytes, QString& out) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return false;
    out = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

QString decodeWith(const char* first, const char* second, const std::string& bytes) {
    QString text;
    // Texts of our own (the code tables' "未設定", names taken from file names) are UTF-8, and
    // Shift-JIS or Big5 titles are hardly ever valid UTF-8, so that test comes first.
    if (decodeStrict("UTF-8", bytes, text)) return text;
    if (decodeStrict(first, bytes, text)) return text;
    QString other;
    if (decodeStrict(second, bytes, other)) return other;
    return text;
}

constexpr const char* kShiftJis = "Shift_JIS";
constexpr const char* kBig5 = "Big5-HKSCS";

}  // namespace

QString decodeShiftJis(const std::string& bytes) { return decodeWith(kShiftJis, kBig5, bytes); }
QString decodeBig5(const std::string& bytes) { return decodeWith(kBig5, kShiftJis, bytes); }

QString columnDisplayText(int column, const std::string& bytes) {
    switch (column) {
    case 0: return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    case 3:  // Chinese title
    case 5:  // Japanese title written in Big5
    case 6:  // company names: a few are Big5 bytes
        return decodeBig5(bytes);
    default: return decodeShiftJis(bytes);
    }
}

long long priceValue(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return 0;
    const size_t last = text.find_last_not_of(" \t");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*begin == '+') ++begin;
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end ? value : 0;
}

RomListModel::RomListModel(QObject* parent) : QAbstractTableModel(parent) {
    setCollationLocale(QLocale());
}

void RomListModel::setCollationLocale(const QLocale& locale) {
    collator_ = QCollator(locale);
    collator_.setCaseSensitivity(Qt::CaseSensitive);
    collator_.setNumericMode(false);
}

int RomListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RomListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kListColumns; }

QVariant RomListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kListColumns) return {};
    const RomListRow& r = rows_[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) return r.shown[static_cast<size_t>(index.column())];
    if (role == Qt::UserRole) return r.entry;
    return {};
}

QVariant RomListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kListColumns) return {};
    return QString::fromUtf8(kColumnCaptions[section]);
}

void RomListModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

RomListRow RomListModel::makeRow(const std::string& name, int entry) {
    RomListRow r;
    r.entry = entry;
    r.bytes[0] = name;
    r.shown[0] = columnDisplayText(0, name);
    return r;
}

void RomListModel::setRowTexts(RomListRow& r, const ROMDATABASE& entry) {
    const auto texts = romRowTexts(entry);
    r.mapper = entry.Mapper;
    for (size_t c = 1; c < kListColumns; ++c) {
        r.bytes[c] = texts[c];
        r.shown[c] = columnDisplayText(static_cast<int>(c), r.bytes[c]);
    }
}

void RomListModel::setRows(std::vector<RomListRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void RomListModel::setRowTexts(int row, const ROMDATABASE& entry) {
    if (row < 0 || row >= rowCount()) return;
    setRowTexts(rows_[static_cast<size_t>(row)], entry);
    emit dataChanged(index(row, 1), index(row, kListColumns - 1), {Qt::DisplayRole});
}

int RomListModel::entryAt(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].entry : -1;
}

int RomListModel::compareRows(const RomListRow& a, const RomListRow& b, int column) const {
    int result = 0;
    const auto c = static_cast<size_t>(column);
    switch (column) {
    case 1: result = a.mapper < b.mapper ? -1 : a.mapper > b.mapper ? 1 : 0; break;
    case 4: result = a.bytes[c].compare(b.bytes[c]); break;  // byte by byte, unsigned
    case 10: {
        const long long pa = priceValue(a.bytes[c]);
        const long long pb = priceValue(b.bytes[c]);
        result = pa < pb ? -1 : pa > pb ? 1 : 0;
        break;
    }
    default: result = collator_.compare(a.shown[c], b.shown[c]); break;
    }
    if (result != 0) return result;
    return a.entry < b.entry ? -1 : a.entry > b.entry ? 1 : 0;
}

void RomListModel::sortRows(int column, bool descending) {
    if (column < 0 || column >= kListColumns) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int x, int y) {
        const RomListRow& a = rows_[static_cast<size_t>(x)];
        const RomListRow& b = rows_[static_cast<size_t>(y)];
        return descending ? compareRows(b, a, column) < 0 : compareRows(a, b, column) < 0;
    });
    std::vector<RomListRow> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newPosition(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newPosition[static_cast<size_t>(order[i])] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
    }
    rows_ = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) after.push_back(index(newPosition[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace kaplor
