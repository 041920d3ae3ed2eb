#include "desktop/key_joy_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

#include "desktop/form_widgets.h"
#include "platform/joystick_sdl.h"
#include "desktop/keyboard.h"
#include "input/input_settings.h"

namespace kaplor {

namespace {

// Pad rows: Up, Down, Left, Right, Start, Select, A, B -> button index of the map.
constexpr int kPadRowButton[kPadButtons] = {kButtonUp,    kButtonDown,   kButtonLeft, kButtonRight,
                                            kButtonStart, kButtonSelect, kButtonA,    kButtonB};
constexpr int kFirstHotTag = 50;
constexpr int kLastHotTag = 66;
constexpr int kCaptureIntervalMs = 10;
constexpr int kSlotWindowTag = 80;
constexpr int kUndoLoadTag = 81;
// buildPage's `pad` for the state-slot page.
constexpr int kSlotPage = -2;

// Hot-key rows by tag 50-66 -> hot-key index: reset first, then save and load, then the rest.
int hotKeyIndexOfTag(int tag) {
    if (tag == 50) return kHotReset;
    if (tag == 51) return kHotSaveState;
    if (tag == 52) return kHotLoadState;
    return tag - 53 + kHotSlotUp;
}

class SystemJoysticks : public JoystickSnapshotSource {
  public:
    int open() override { return openJoysticks() ? joysticks.count : 0; }
    void close() override { closeJoysticks(); }
    void poll(JoystickState* states, int count) override {
        pollJoysticks();
        std::memcpy(states, joysticks.states, sizeof(JoystickState) * static_cast<size_t>(count));
    }
};

// The first input that became active between two states of one joystick, 0 for none: an axis
// that moved to a side (codes 1-12), then a button that went down (13-44).
int newlyActiveInput(const JoystickState& now, const JoystickState& before) {
    for (int a = 0; a < 6; ++a) {
        if (now.axes[a] > 0 && !(before.axes[a] > 0)) return 2 * a + 1;
        if (now.axes[a] < 0 && !(before.axes[a] < 0)) return 2 * a + 2;
    }
    for (int b = 0; b < 32; ++b)
        if ((now.buttons[b] & 0x80) && before.buttons[b] == 0) return 13 + b;
    return 0;
}

QString joystickText(int32_t joystick, int32_t code) {
    return QStringLiteral("%1,%2").arg(joystick).arg(code);
}

// The read-only look of the assignment boxes.
void shapeBox(QLineEdit* box, const QString& name, int tag) {
    box->setObjectName(name);
    box->setProperty("tag", tag);
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignCenter);
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00,00")) + 24);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    box->setPalette(pal);
}

} // namespace

QString keyBoxHint(uint8_t virtualKey) {
    const QString name = virtualKeyName(virtualKey);
    return name.isEmpty() ? QString::number(virtualKey) : QStringLiteral("%1 (%2)").arg(virtualKey).arg(name);
}

std::unique_ptr<JoystickSnapshotSource> systemJoystickSource() {
    return std::make_unique<SystemJoysticks>();
}

InputMapEntry inputMapEntry(InputMap& map, int tag) {
    const int pad = tag / 10 - 1;
    const int row = tag % 10;
    if (pad >= 0 && pad < kPadCount) {
        if (row < kPadButtons) {
            const int b = kPadRowButton[row];
            return {&map.padKeys[pad][b], &map.padJoysticks[pad][b], &map.padJoyCodes[pad][b]};
        }
        const int t = 2 * pad + (row - kPadButtons);
        return {&map.turboKeys[t], &map.turboJoysticks[t], &map.turboJoyCodes[t]};
    }
    if (tag >= kFirstHotTag && tag <= kLastHotTag) {
        const int h = hotKeyIndexOfTag(tag);
        return {&map.hotKeys[h], &map.hotJoysticks[h], &map.hotJoyCodes[h]};
    }
    return {};
}

// An assignment box. A key box takes the key pressed while it has the focus; while a joystick
// box has the focus the timer captures joystick inputs into it, and Escape clears it.
class AssignBox : public QLineEdit {
  public:
    AssignBox(int tag, bool joystick, TfmDefKeyJoy* form) : tag_(tag), joystick_(joystick), form_(form) {
        shapeBox(this, (joystick ? QStringLiteral("edJoy%1") : QStringLiteral("edKey%1")).arg(tag), tag);
    }
    int tag() const { return tag_; }
    void moveOn() { focusNextChild(); }
    // The form is going away: its focus and key events no longer reach it.
    void detach() { form_ = nullptr; }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        e->accept();
        // A held key repeats; only its press counts, or it would fill the next box too.
        if (!form_ || e->isAutoRepeat()) return;
        if (joystick_) {
            if (e->key() == Qt::Key_Escape) form_->edJKeyDown(tag_);
            return;
        }
        const uint8_t vk =
            virtualKeyFromQt(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0, e->nativeVirtualKey());
        if (vk != 0) form_->ed3BAKeyDown(tag_, vk);
    }
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        if (!form_) return;
        // edJoyEnter; edKeyEnter: no joystick capture while a key box has the focus
        if (joystick_)
            form_->edJoyEnter(tag_);
        else
            form_->edJoyExit();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (form_ && joystick_) form_->edJoyExit();
    }

  private:
    int tag_;
    bool joystick_;
    TfmDefKeyJoy* form_;
};

TfmDefKeyJoy::TfmDefKeyJoy(QWidget* parent, std::unique_ptr<JoystickSnapshotSource> source)
    : QDialog(parent), source_(source ? std::move(source) : systemJoystickSource()), map_(defaultInputMap()) {
    setObjectName(QStringLiteral("fmDefKeyJoy"));
    setWindowTitle(QStringLiteral("キーボードとジョイスティックの設定"));

    auto* pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("pcKJ"));
    pages->setUsesScrollButtons(false); // every page caption stays in view
    const std::vector<std::pair<QString, int>> hotRows = {
        {QStringLiteral("リセット"), 50},
        {QStringLiteral("リアルタイムセーブ"), 51},
        {QStringLiteral("リアルタイムロード"), 52},
        {QStringLiteral("セーブ番号 Up"), 53},
        {QStringLiteral("セーブ番号 Down"), 54},
        {QStringLiteral("チートエディタ"), 55},
        {QStringLiteral("チート使用許可"), 56},
        {QStringLiteral("スクリーンショット保存"), 57},
        {QStringLiteral("バーコード入力"), 58},
        {QStringLiteral("画面モード切替"), 59},
        {QStringLiteral("ロム情報"), 60},
        {QStringLiteral("フレームスキップ Up"), 61},
        {QStringLiteral("フレームスキップ Down"), 62},
        {QStringLiteral("ディスクサイド＋１"), 63},
        {QStringLiteral("ディスクサイド－１"), 64},
        {QStringLiteral("ディスクの挿入"), 65},
        {QStringLiteral("FPSの表示"), 66},
    };
    pages->addTab(buildPage(hotRows, 0), QStringLiteral("各種機能"));
    const std::vector<std::pair<QString, int>> playRows = {
        {QStringLiteral("巻き戻し (押している間)"), kPlayTagFirst + kPlayRewind},
        {QStringLiteral("早送り (押している間)"), kPlayTagFirst + kPlayFastForward},
        {QStringLiteral("早送りの切替"), kPlayTagFirst + kPlayFastForwardToggle},
        {QStringLiteral("一時停止"), kPlayTagFirst + kPlayPause},
        {QStringLiteral("コマ送り (一時停止中)"), kPlayTagFirst + kPlayFrameAdvance},
    };
    pages->addTab(buildPage(playRows, -1), QStringLiteral("プレイ"));
    const QString padLabels[10] = {
        QStringLiteral("上"),       QStringLiteral("下"),       QStringLiteral("左"), QStringLiteral("右"),
        QStringLiteral("スタート"), QStringLiteral("セレクト"), QStringLiteral("A"),  QStringLiteral("B"),
        QStringLiteral("A (連射)"), QStringLiteral("B (連射)")};
    for (int p = 1; p <= kPadCount; ++p) {
        std::vector<std::pair<QString, int>> rows;
        for (int r = 0; r < 10; ++r)
            rows.emplace_back(padLabels[r], 10 * p + r);
        pages->addTab(buildPage(rows, p), QStringLiteral("ジョイパッド %1").arg(p));
    }

    pages->addTab(buildSlotPage(), QStringLiteral("ステートスロット"));

    auto* body = new QVBoxLayout;
    body->addWidget(pages);
    finishDialog(this, body, QStringLiteral("btOK"), QStringLiteral("btCancel"));

    tmJoystick_ = new QTimer(this);
    tmJoystick_->setObjectName(QStringLiteral("tmJoystick"));
    tmJoystick_->setInterval(kCaptureIntervalMs);
    connect(tmJoystick_, &QTimer::timeout, this, &TfmDefKeyJoy::tmJoystickTimer);

    joystickCount_ = source_->open();
    if (joystickCount_ > kMaxJoysticks) joystickCount_ = kMaxJoysticks;
}

TfmDefKeyJoy::~TfmDefKeyJoy() {
    // Hiding the dialog while QDialog's destructor runs moves the focus out of a box.
    for (AssignBox* box : keyBoxes_)
        box->detach();
    for (AssignBox* box : joyBoxes_)
        box->detach();
    FormClose();
    source_->close();
}

// One page: a row per entry with its caption, key box and joystick box under the two column
// headings, then for a pad page the two turbo speeds. Tab goes down the key column, then down
// the joystick column, so a whole pad is assigned by pressing its keys in turn.
QWidget* TfmDefKeyJoy::buildPage(const std::vector<std::pair<QString, int>>& rows, int pad) {
    auto* page = new QWidget;
    page->setObjectName(pad == 0           ? QStringLiteral("tsFunction")
                        : pad == kSlotPage ? QStringLiteral("tsSlots")
                        : pad < 0          ? QStringLiteral("tsPlay")
                                           : QStringLiteral("tsPad%1").arg(pad));
    auto* v = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(QStringLiteral("キーボード")), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("ジョイスティック")), 0, 2, Qt::AlignCenter);
    std::vector<QWidget*> keyColumn, joyColumn;
    int r = 1;
    for (const auto& [caption, tag] : rows) {
        auto* key = new AssignBox(tag, false, this);
        auto* joy = new AssignBox(tag, true, this);
        keyBoxes_.push_back(key);
        joyBoxes_.push_back(joy);
        keyColumn.push_back(key);
        joyColumn.push_back(joy);
        grid->addWidget(new QLabel(caption), r, 0);
        grid->addWidget(key, r, 1);
        grid->addWidget(joy, r, 2);
        ++r;
    }
    grid->setColumnMinimumWidth(0, 150);
    auto* gridRow = new QHBoxLayout;
    gridRow->addLayout(grid);
    gridRow->addStretch();
    v->addLayout(gridRow);

    std::vector<QWidget*> order = keyColumn;
    order.insert(order.end(), joyColumn.begin(), joyColumn.end());
    if (pad > 0) {
        auto* speeds = new QGridLayout;
        const QString captions[2] = {QStringLiteral("A 連射速度"), QStringLiteral("B 連射速度")};
        const QString names[2] = {QStringLiteral("tb%1AA").arg(pad), QStringLiteral("tb%1BA").arg(pad)};
        for (int t = 0; t < 2; ++t) {
            const int entry = 2 * (pad - 1) + t;
            QSlider* bar = makeTrackBar(names[t], 1, 5);
            bar->setMinimumWidth(150);
            turboBars_[entry] = bar;
            // tb1AAChange ... tb4BAChange
            connect(bar, &QSlider::valueChanged, this,
                    [this, entry](int speed) { map_.turboSpeeds[entry] = speed; });
            speeds->addWidget(new QLabel(captions[t]), t, 0);
            speeds->addWidget(new QLabel(QStringLiteral("速")), t, 1);
            speeds->addWidget(bar, t, 2);
            speeds->addWidget(new QLabel(QStringLiteral("遅")), t, 3);
            order.push_back(bar);
        }
        auto* speedRow = new QHBoxLayout;
        speedRow->addLayout(speeds);
        speedRow->addStretch();
        v->addLayout(speedRow);
    }
    v->addWidget(new QLabel(QStringLiteral("ESC : (無)")));
    v->addStretch();
    for (size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    return page;
}

// The slot keys: a key box and a joystick box each, as on the other pages, with what they do.
QWidget* TfmDefKeyJoy::buildSlotPage() {
    const std::vector<std::pair<QString, int>> rows = {{QStringLiteral("スロット画面"), kSlotWindowTag},
                                                       {QStringLiteral("ロードの取り消し"), kUndoLoadTag}};
    QWidget* page = buildPage(rows, kSlotPage);
    auto* note = new QLabel(QStringLiteral("スロット画面では１０個のセーブスロットを画像と時刻つきで表示し、"
                                           "選んだスロットにセーブ・ロードします。ロードの取り消しは"
                                           "最後のロードの前の状態に一度だけ戻します。"));
    note->setWordWrap(true);
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(1, note);
    return page;
}

InputMapEntry TfmDefKeyJoy::entryOf(int tag) {
    if (tag >= kPlayTagFirst && tag < kPlayTagFirst + kPlayKeyCount) {
        const int k = tag - kPlayTagFirst;
        return {&play_.keys[k], &play_.joysticks[k], &play_.joyCodes[k]};
    }
    if (tag == kSlotWindowTag) return {&slotWindowKey, &slotWindowJoystick, &slotWindowJoyCode};
    if (tag == kUndoLoadTag) return {&undoLoadKey, &undoLoadJoystick, &undoLoadJoyCode};
    return inputMapEntry(map_, tag);
}

void TfmDefKeyJoy::copyIn(const InputMap& map) {
    map_ = map;
    FormShow();
}

void TfmDefKeyJoy::copyInPlayKeys(const PlayKeyMap& keys) {
    play_ = keys;
    FormShow();
}


void TfmDefKeyJoy::showEntry(int tag) {
    InputMapEntry e = entryOf(tag);
    if (!e.key) return;
    for (AssignBox* box : keyBoxes_)
        if (box->tag() == tag) {
            // The number is the setting as stored; the key's name goes beside it in the hint.
            box->setText(QString::number(*e.key));
            box->setToolTip(keyBoxHint(*e.key));
        }
    for (AssignBox* box : joyBoxes_)
        if (box->tag() == tag && e.joystick) {
            box->setText(joystickText(*e.joystick, *e.code));
            // A game controller's input by its standard name ("A", "Start", "Left stick up").
            const std::string name = *e.code ? sdlJoystickInputName(*e.joystick, *e.code) : "";
            box->setToolTip(name.empty() ? QString() : QString::fromStdString(name));
        }
}

void TfmDefKeyJoy::FormShow() {
    for (AssignBox* box : keyBoxes_)
        showEntry(box->tag());
    for (int t = 0; t < kTurboButtons; ++t) {
        const QSignalBlocker hold(turboBars_[t]);
        turboBars_[t]->setValue(map_.turboSpeeds[t]);
    }
    // The first tick compares with the joysticks as they are when the dialog opens, so an input
    // already held then is not taken for a new one.
    joySnapshot_.assign(static_cast<size_t>(joystickCount_), JoystickState{});
    current_.assign(static_cast<size_t>(joystickCount_), JoystickState{});
    if (joystickCount_ > 0) {
        source_->poll(joySnapshot_.data(), joystickCount_);
        tmJoystick_->start();
    }
}

void TfmDefKeyJoy::FormClose() {
    tmJoystick_->stop();
    joySnapshot_.clear();
    current_.clear();
    captureTag_ = -1;
}

void TfmDefKeyJoy::ed3BAKeyDown(int tag, uint8_t virtualKey) {
    InputMapEntry e = entryOf(tag);
    if (!e.key) return;
    *e.key = virtualKey == kVkEscape ? 0 : virtualKey;
    showEntry(tag);
    for (AssignBox* box : keyBoxes_)
        if (box->tag() == tag && box->hasFocus()) box->moveOn();
}

void TfmDefKeyJoy::edJKeyDown(int tag) {
    InputMapEntry e = entryOf(tag);
    if (!e.joystick) return;
    *e.joystick = 0;
    *e.code = 0;
    showEntry(tag);
    for (AssignBox* box : joyBoxes_)
        if (box->tag() == tag && box->hasFocus()) box->moveOn();
}

void TfmDefKeyJoy::edJoyEnter(int tag) {
    captureTag_ = tag;
    // Only a change after entering the box counts: an input held while entering it must be
    // released and pressed again.
    if (joystickCount_ > 0 && !joySnapshot_.empty()) source_->poll(joySnapshot_.data(), joystickCount_);
}

void TfmDefKeyJoy::edJoyExit() {
    captureTag_ = -1;
}

void TfmDefKeyJoy::tmJoystickTimer() {
    if (captureTag_ == -1 || joystickCount_ <= 0 || joySnapshot_.empty()) return;
    source_->poll(current_.data(), joystickCount_);
    int joystick = -1;
    int code = 0;
    for (int j = 0; j < joystickCount_ && code == 0; ++j) {
        code = newlyActiveInput(current_[static_cast<size_t>(j)], joySnapshot_[static_cast<size_t>(j)]);
        if (code != 0) joystick = j;
    }
    joySnapshot_ = current_;
    if (code == 0) return;
    const int tag = captureTag_;
    InputMapEntry e = entryOf(tag);
    if (!e.joystick) return;
    *e.joystick = joystick;
    *e.code = code;
    showEntry(tag);
    for (AssignBox* box : joyBoxes_)
        if (box->tag() == tag && box->hasFocus()) box->moveOn();
}

bool showKeyJoyDialog(QWidget* parent, Configuration& cfg) {
    TfmDefKeyJoy dialog(parent);
    dialog.slotWindowKey = static_cast<uint8_t>(cfg.slotWindowKey);
    dialog.undoLoadKey = static_cast<uint8_t>(cfg.undoLoadKey);
    dialog.slotWindowJoystick = cfg.slotWindowJoystick;
    dialog.slotWindowJoyCode = cfg.slotWindowJoyCode;
    dialog.undoLoadJoystick = cfg.undoLoadJoystick;
    dialog.undoLoadJoyCode = cfg.undoLoadJoyCode;
    dialog.copyIn(inputMapFromConfiguration(cfg));
    dialog.copyInPlayKeys(cfg.play.keys);
    if (dialog.exec() != QDialog::Accepted) return false;
    storeInputMap(dialog.inputMap(), cfg);
    cfg.play.keys = dialog.playKeys();
    cfg.slotWindowKey = dialog.slotWindowKey;
    cfg.undoLoadKey = dialog.undoLoadKey;
    cfg.slotWindowJoystick = dialog.slotWindowJoystick;
    cfg.slotWindowJoyCode = dialog.slotWindowJoyCode;
    cfg.undoLoadJoystick = dialog.undoLoadJoystick;
    cfg.undoLoadJoyCode = dialog.undoLoadJoyCode;
    return true;
}

} // namespace kaplor
