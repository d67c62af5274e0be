// Construction of the window: its fields in order, the widget tree, and the close path.
#include "gui/qendral_terminal.h"

#include "gui/chart_ticks.h"
#include "gui/local_keys.h"
#include "gui/terminal_texts.h"
#include "network/score_body.h"
#include "platform/resource_path.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <QValueAxis>

#include <algorithm>
#include <future>

namespace qendral {

namespace {

QLabel* make_label(const char* name, const char* text, const char* style)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    if (style)
        label->setStyleSheet(QString::fromUtf8(style));
    return label;
}

QPushButton* make_button(const char* name, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Keeps the characters the score server refuses in an operative id (control characters, the
// bidirectional overrides) out of the field, however they come: a paste, an input method, a
// program. The rest of a paste goes in, so the field holds exactly the id that is sent, and
// an upload is never refused for a character the user cannot see. The keyboard types none of
// them: the field takes printable characters only.
class OperativeIdValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override
    {
        QString kept;
        kept.reserve(input.size());
        int kept_pos = pos;
        for (qsizetype i = 0; i < input.size();) {
            const bool pair = input.at(i).isHighSurrogate() && i + 1 < input.size() && input.at(i + 1).isLowSurrogate();
            const qsizetype width = pair ? 2 : 1;
            const char32_t c = pair ? QChar::surrogateToUcs4(input.at(i), input.at(i + 1)) : input.at(i).unicode();
            if (!is_refused_in_operative_id(c))
                kept += QStringView(input).mid(i, width);
            else if (i < pos)
                kept_pos -= static_cast<int>(std::min<qsizetype>(width, pos - i));
            i += width;
        }
        input = kept;
        pos = kept_pos;
        return Acceptable;
    }
};

} // namespace

QendralTerminal::QendralTerminal(TerminalServices services_, QWidget* parent)
    : QWidget(parent), services(std::move(services_))
{
    // The logo is read (its image plugin loaded, the file decoded and scaled) on a thread of its
    // own while the steps before it and the widget tree run; the tree takes it last.
    pending_logo = std::async(std::launch::async, [] {
        QImage logo(QString::fromStdString(resource_path(texts::logo_file)));
        return logo.isNull() ? logo : logo.scaled(texts::logo_size, texts::logo_size, Qt::KeepAspectRatio);
    });

    mission_active = false;

    // Before any window is shown: an outdated build is marked in the header.
    const VersionStatus version = check_for_updates(services.link_settings);
    is_current = version.is_current;
    latest = version.latest;

    engine = std::make_unique<TypingEngine>(*services.clock);

    sound_enabled = true;
    volume = 0.5;

    last_activity_time = services.clock->monotonic();
    // The sampler's baseline: the first tick's processor figure covers the time since start-up.
    services.load_sampler->sample();

    init_audio_tones();

    listener = services.make_listener([this](const KeyEvent& key) { on_press(key); });
    const bool system_wide = listener && listener->start();

    init_ui();
    if (!system_wide)
        capture_own_window();

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &QendralTerminal::update_telemetry);
    timer->start(500);
}

QendralTerminal::~QendralTerminal()
{
    if (listener)
        listener->stop();
}

bool QendralTerminal::listening_system_wide() const
{
    return listener && listener->running();
}

void QendralTerminal::check_key_capture()
{
    // A listener stopped by the close path has not stopped on its own.
    if (!capturing_own_window && !listener_stopped_on_close && !listening_system_wide())
        capture_own_window();
}

void QendralTerminal::capture_own_window()
{
    // No system-wide listener on this desktop (or no longer): count the presses made in our
    // own window instead, so the program still works as a typing recorder, and say that this
    // is all it counts, so the figures are not taken for the whole desktop's.
    capturing_own_window = true;
    qApp->installEventFilter(this);
    const bool denied = listener && listener->input_access_denied();
    capture_label = make_label("capture_label", denied ? texts::capture_no_input_access : texts::capture_window_only,
                               texts::timeout_style);
    layout->insertWidget(layout->indexOf(timeout_label) + 1, capture_label);
}

void QendralTerminal::init_ui()
{
    setWindowTitle(QString::fromUtf8(texts::window_title));
    resize(texts::window_width, texts::window_height);
    setStyleSheet(QString::fromUtf8(texts::window_style));

    layout = new QVBoxLayout(this);

    time_display = make_label("time_display", texts::time_initial, texts::time_style);
    health_label = make_label("health_label", texts::health_initial, texts::health_style);
    timeout_label = make_label("timeout_label", texts::timeout_initial, texts::timeout_style);
    header = make_label("header", texts::header_ready, nullptr);
    if (!is_current) {
        header->setText(QString::fromUtf8(texts::header_outdated_prefix) + QString::fromStdString(latest)
                        + QString::fromUtf8(texts::header_outdated_suffix));
        header->setStyleSheet(QString::fromUtf8(texts::header_outdated_style));
        // The version comes from the server: shown as the characters it sent, never as markup.
        header->setTextFormat(Qt::PlainText);
    }
    wpm_label = make_label("wpm_label", texts::wpm_initial, nullptr);
    for (QLabel* label : {time_display, health_label, timeout_label, header, wpm_label})
        layout->addWidget(label);

    start_btn = make_button("start_btn", texts::start_ready);
    start_btn->setStyleSheet(QString::fromUtf8(texts::start_style));
    connect(start_btn, &QPushButton::clicked, this, &QendralTerminal::start_mission);
    layout->addWidget(start_btn);

    auto* sound_row = new QHBoxLayout;
    mute_btn = make_button("mute_btn", texts::sound_on);
    mute_btn->setFixedWidth(texts::mute_width);
    connect(mute_btn, &QPushButton::clicked, this, &QendralTerminal::toggle_mute);
    sound_row->addWidget(mute_btn);
    auto* vol_caption = new QLabel(QString::fromUtf8(texts::volume_caption));
    vol_caption->setObjectName(QStringLiteral("vol_caption"));
    sound_row->addWidget(vol_caption);
    vol_slider = new QSlider(Qt::Horizontal);
    vol_slider->setObjectName(QStringLiteral("vol_slider"));
    vol_slider->setRange(0, 100);
    // Set before connecting, so the initial value runs no handler.
    vol_slider->setValue(texts::volume_initial);
    connect(vol_slider, &QSlider::valueChanged, this, &QendralTerminal::change_volume);
    sound_row->addWidget(vol_slider);
    layout->addLayout(sound_row);

    name_input = new QLineEdit;
    name_input->setObjectName(QStringLiteral("name_input"));
    name_input->setPlaceholderText(QString::fromUtf8(texts::name_placeholder));
    name_input->setMaxLength(texts::name_max_length);
    name_input->setValidator(new OperativeIdValidator(name_input));
    layout->addWidget(name_input);

    build_chart();
    layout->addWidget(canvas);

    uplink_btn = make_button("uplink_btn", texts::uplink_ready);
    uplink_btn->hide();
    connect(uplink_btn, &QPushButton::clicked, this, &QendralTerminal::execute_uplink);
    layout->addWidget(uplink_btn);

    stop_btn = make_button("stop_btn", texts::stop_terminate);
    connect(stop_btn, &QPushButton::clicked, this, &QendralTerminal::terminate_mission);
    layout->addWidget(stop_btn);

    // The logo heads the window, but is taken last: the widgets above are built while its thread
    // loads the image plugin and decodes it.
    const QImage logo = pending_logo.get();
    if (!logo.isNull()) {
        logo_label = new QLabel;
        logo_label->setObjectName(QStringLiteral("logo_label"));
        logo_label->setPixmap(QPixmap::fromImage(logo));
        logo_label->setAlignment(Qt::AlignCenter);
        layout->insertWidget(0, logo_label);
    }

    // Every chart starts at the point (0, 0).
    wpm_history = {Number::integer(0)};
    time_history = {Number::integer(0)};
}

void QendralTerminal::build_chart()
{
    const QColor background(QString::fromLatin1(texts::chart_background));
    const QColor ink(QString::fromLatin1(texts::chart_ink));

    figure = new QChart;
    figure->setBackgroundBrush(background);
    figure->setBackgroundRoundness(0);
    figure->setPlotAreaBackgroundBrush(background);
    figure->setPlotAreaBackgroundVisible(true);
    figure->legend()->hide();
    figure->setAnimationOptions(QChart::NoAnimation);

    ax.x = new QValueAxis;
    ax.y = new QValueAxis;
    for (QValueAxis* axis : {ax.x, ax.y}) {
        axis->setLabelsColor(ink);
        axis->setLinePenColor(ink);
        axis->setGridLineVisible(false);
        set_axis_range(*axis, 0.0, 1.0); // until the first sample
    }
    figure->addAxis(ax.x, Qt::AlignBottom);
    figure->addAxis(ax.y, Qt::AlignLeft);

    wpm_line = new QLineSeries;
    wpm_line->setObjectName(QStringLiteral("wpm_line"));
    QPen pen(ink);
    pen.setWidth(texts::chart_line_width);
    wpm_line->setPen(pen);
    figure->addSeries(wpm_line);
    wpm_line->attachAxis(ax.x);
    wpm_line->attachAxis(ax.y);

    canvas = new QChartView(figure);
    canvas->setObjectName(QStringLiteral("canvas"));
    canvas->setRenderHint(QPainter::Antialiasing);
    canvas->setBackgroundBrush(background);
}

void QendralTerminal::closeEvent(QCloseEvent* event)
{
    listener_stopped_on_close = true;
    if (listener)
        listener->stop();
    event->accept();
}

bool QendralTerminal::eventFilter(QObject* watched, QEvent* event)
{
    // A key press reaches the application's window first and is then passed on to widgets;
    // taking it at the window counts each press once.
    if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        on_press(classify_qt_key(key->key(), key->text()));
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qendral
