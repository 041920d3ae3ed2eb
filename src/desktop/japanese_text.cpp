#include "desktop/japanese_text.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

#include <cerrno>
#include <cstring>

#include "library/archive_image.h"

namespace kaplor {

namespace {

struct Fixed {
    const char* english;
    const char* japanese;
};

// The sentences the image probe, the runner and the file layer give, word for word.
constexpr Fixed kFixed[] = {
    {"no such file", "ファイルがありません"},
    {"this is a folder, not a game image", "フォルダです。ゲームのイメージではありません"},
    {"not a game image", "ゲームのイメージではありません"},
    {"not a game image (its header names no program ROM)", "ゲームのイメージではありません (ヘッダにプログラムROMがありません)"},
    {"disk images need the disk BIOS (disksys.rom)", "ディスクイメージの実行にはディスクBIOS (disksys.rom) が必要です"},
    {"the disk image is empty", "ディスクイメージが空です"},
    {"the path is too long", "パスが長すぎます"},
    {"a sound file, played by the music player, not a game", "NSFファイルです。ゲームではなくNSFプレイヤーで再生します"},
    {"the file could not be written", "ファイルに書き込めませんでした"},
    {"the file could not be read", "ファイルを読み込めませんでした"},
    {"no picture to save", "保存する画面がありません"},
    {"no game is running", "ゲームが実行されていません"},
    {"not a save state", "ステートファイルではありません"},
    {"not a save state of this game", "このゲームのステートファイルではありません"},
    {"not a snapshot of this game", "このゲームのスナップショットではありません"},
    {"saved on the classic machine", "classic のマシンで保存されたステートです (マシンの設定を合わせてください)"},
    {"saved on the accurate machine", "accurate のマシンで保存されたステートです (マシンの設定を合わせてください)"},
    {archive_text::kCannotOpen, "アーカイブを開けません"},
    {archive_text::kDamaged, "アーカイブが壊れているか、.zip または .7z のアーカイブではありません"},
    {archive_text::kEncrypted, "アーカイブ内のゲームイメージは暗号化されています。先にパスワードで展開してください"},
    {archive_text::kTooLarge, "アーカイブ内の項目が 16 MB を超えています。ゲームイメージではありません"},
    {archive_text::kUnsafeName, "アーカイブのフォルダの外を指す項目 (絶対パスまたは \"..\") があるため読み込みません"},
    {archive_text::kTooManyEntries, "アーカイブの項目が 65536 個を超えるため読み込みません"},
    {archive_text::kNoImage, "アーカイブにゲームイメージ (.nes, .nez, .fds) がありません"},
    {archive_text::kNoSuchEntry, "アーカイブにその名前の項目がありません"},
};

// The system's error texts (strerror, English in the C locale) a user meets with files.
struct SystemError {
    int err;
    const char* japanese;
};
constexpr SystemError kSystemErrors[] = {
    {EACCES, "アクセスが拒否されました"},
    {EPERM, "操作が許可されていません"},
    {ENOENT, "ファイルまたはフォルダがありません"},
    {ENOSPC, "ディスクに空きがありません"},
    {EROFS, "読み取り専用のファイルシステムです"},
    {EIO, "入出力エラーです"},
    {EISDIR, "フォルダです"},
    {ENOTDIR, "フォルダではありません"},
    {ENAMETOOLONG, "ファイル名が長すぎます"},
    {EDQUOT, "ディスク使用量の制限を超えました"},
    {ELOOP, "シンボリックリンクの階層が多すぎます"},
};

// The overlay's action names of our own failure messages.
constexpr Fixed kActions[] = {
    {"Real Time Save", "ステートの保存"},
    {"Real Time Load", "ステートの読み込み"},
    {"Screen Save", "画面の保存"},
    {"Battery Save", "バッテリーの保存"},
};

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// One reason, or nothing when the table does not know it.
QString knownReason(const std::string& english) {
    for (const Fixed& f : kFixed)
        if (english == f.english) return QString::fromUtf8(f.japanese);
    for (const SystemError& e : kSystemErrors)
        if (english == std::strerror(e.err)) return QString::fromUtf8(e.japanese);
    static const QRegularExpression mapper(QStringLiteral("^mapper (\\d+) is not supported$"));
    static const QRegularExpression cut(QStringLiteral("^the file is shorter than its header says \\(the (.+) is cut off\\)$"));
    const QString text = fromUtf8(english);
    if (const QRegularExpressionMatch m = mapper.match(text); m.hasMatch())
        return QStringLiteral("マッパー %1 には対応していません").arg(m.captured(1));
    if (const QRegularExpressionMatch m = cut.match(text); m.hasMatch()) {
        QString part = m.captured(1);
        if (part == QStringLiteral("trainer")) part = QStringLiteral("トレーナー");
        return QStringLiteral("ファイルがヘッダの示す長さより短くなっています (%1 が欠けています)").arg(part);
    }
    static const QRegularExpression settings(QStringLiteral("^The settings could not be saved to (.+?)(: (.+))?\\. The changes made in this session are lost\\.$"));
    if (const QRegularExpressionMatch m = settings.match(text); m.hasMatch()) {
        QString sentence = QStringLiteral("設定を %1 に保存できませんでした").arg(m.captured(1));
        if (m.hasCaptured(3)) sentence += QStringLiteral(": ") + japaneseText(m.captured(3).toStdString());
        return sentence + QStringLiteral("。この起動中に変更した設定は失われます。");
    }
    return {};
}

}  // namespace

QString japaneseText(const std::string& english) {
    const QString known = knownReason(english);
    return known.isNull() ? fromUtf8(english) : known;
}

std::string japaneseOverlayMessage(const std::string& message) {
    std::string head;
    std::string rest = message;
    if (rest.rfind("Reset; ", 0) == 0) {
        head = "Reset; ";
        rest.erase(0, head.size());
    }
    for (const Fixed& action : kActions) {
        const std::string lead = std::string(action.english) + " failed: ";
        if (rest.rfind(lead, 0) != 0) continue;
        // "<reason> - <file>": the reason never holds " - ", a file name may.
        const size_t dash = rest.find(" - ", lead.size());
        const std::string reason = rest.substr(lead.size(), dash == std::string::npos ? std::string::npos : dash - lead.size());
        QString text = QString::fromUtf8(action.japanese) + QStringLiteral("に失敗: ") + japaneseText(reason);
        if (dash != std::string::npos) text += fromUtf8(rest.substr(dash));
        return head + text.toStdString();
    }
    return message;
}

QString japaneseFailureLine(const std::string& line) {
    if (const std::string overlay = japaneseOverlayMessage(line); overlay != line) return fromUtf8(overlay);
    for (size_t colon = line.find(": "); colon != std::string::npos; colon = line.find(": ", colon + 1)) {
        const QString known = knownReason(line.substr(colon + 2));
        if (!known.isNull()) return fromUtf8(line.substr(0, colon + 2)) + known;
    }
    return japaneseText(line);
}

QTranslator* installQtJapanese() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

QString noSoundDeviceText() { return QStringLiteral("サウンドデバイスがないため音は出ません"); }

}  // namespace kaplor
