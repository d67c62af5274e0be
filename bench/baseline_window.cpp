// The yardstick for the whole-program benchmark: a bare Qt Widgets window of the program's size
// holding one Qt Charts line chart of 60 points, redrawn every 500 ms, and nothing else.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWidget>

#include <cmath>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("baseline"));
    window.resize(800, 950);
    auto* layout = new QVBoxLayout(&window);

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    auto* line = new QLineSeries;
    chart->addSeries(line);
    line->attachAxis(x);
    line->attachAxis(y);
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(view);

    // A rolling window of 60 samples, half a second apart, as a live chart has.
    int tick = 0;
    auto redraw = [&] {
        QList<QPointF> points;
        points.reserve(60);
        for (int i = 0; i < 60; ++i) {
            const double t = (tick + i) * 0.5;
            points.append(QPointF(t, 50.0 + 20.0 * std::sin(t / 3.0)));
        }
        line->replace(points);
        x->setRange(points.front().x(), points.back().x());
        y->setRange(28.0, 72.0);
        ++tick;
    };
    redraw();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, redraw);
    timer.start(500);

    window.show();
    return app.exec();
}
