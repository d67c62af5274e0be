// Ten thousand keys typed into another application during a mission, through the real X11
// listener: each counted character and each backspace reaches the engine exactly once, with
// the key cue sounding for every press and the telemetry tick reading the engine meanwhile.
#include "gui/qendral_terminal.h"
#include "support/disk_audio.h"
#include "support/typing_target.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <random>
#include <thread>

namespace qendral {
namespace {

using namespace std::chrono_literals;

// Runs a program to its end while the GUI thread keeps handling events (timer ticks). xdotool
// exits 0 even when a line of its script is rejected, so anything it writes to stderr counts
// as a failure too.
int run_pumping(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return -1;
    process.write(input);
    process.closeWriteChannel();
    // waitForFinished is false also once the process has ended (the events handled below may
    // have seen it end), so the state decides when to stop.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(20))
        QCoreApplication::processEvents();
    const QByteArray complaints = process.readAllStandardError();
    if (!complaints.isEmpty())
        ADD_FAILURE() << program.toStdString() << ": " << complaints.toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

struct Script {
    QList<QByteArray> chunks; // one xdotool script each, a command a line
    std::uint64_t characters = 0;
    std::uint64_t backspaces = 0;
};

// Words of letters in both cases, digits and punctuation separated by spaces, with a run of
// backspaces after every few words: `total` key presses in all (Shift presses not included).
Script typing_script(int total, int chunk_size)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;-";
    std::mt19937 random(20261220);
    Script script;
    int made = 0;
    while (made < total) {
        QByteArray commands;
        int in_chunk = 0;
        while (in_chunk < chunk_size && made < total) {
            QString text;
            const int words = 1 + static_cast<int>(random() % 4);
            for (int w = 0; w < words && in_chunk + text.size() < chunk_size && made + text.size() < total; ++w) {
                const int length = 1 + static_cast<int>(random() % 8);
                for (int i = 0; i < length && made + text.size() < total; ++i)
                    text += QChar::fromLatin1(alphabet[random() % (sizeof alphabet - 1)]);
                if (made + text.size() < total)
                    text += ' ';
            }
            // "--" ends the options: a word may begin with '-'.
            commands += "type --delay 0 -- \"" + text.toLatin1() + "\"\n";
            script.characters += static_cast<std::uint64_t>(text.size());
            made += static_cast<int>(text.size());
            in_chunk += static_cast<int>(text.size());

            const int erase = std::min(static_cast<int>(random() % 4), total - made);
            if (erase > 0) {
                commands += "key --delay 0";
                for (int i = 0; i < erase; ++i)
                    commands += " BackSpace";
                commands += "\n";
                script.backspaces += static_cast<std::uint64_t>(erase);
                made += erase;
                in_chunk += erase;
            }
        }
        script.chunks << commands;
    }
    return script;
}

TEST(MissionKeys, TenThousandKeysTypedElsewhereAreCountedExactly)
{
    // The cues play through SDL's disk driver into a file of their own.
    qendral::testing::DiskAudioFile disk;
    QendralTerminal terminal;
    ASSERT_TRUE(terminal.listening_system_wide()) << "the X11 listener did not start";
    // The key cue plays for every press, from the listener's thread.
    ASSERT_TRUE(terminal.sound_enabled);
    ASSERT_TRUE(terminal.audio_output && terminal.audio_output->is_open());

    const qendral::testing::TypingTarget target;
    ASSERT_TRUE(target.ready()) << target.why();

    const Script script = typing_script(10'000, 1'000);
    ASSERT_EQ(script.characters + script.backspaces, 10'000u);
    ASSERT_GT(script.backspaces, 500u);

    terminal.start_mission();
    for (const QByteArray& chunk : script.chunks)
        ASSERT_EQ(run_pumping(QStringLiteral("xdotool"), {QStringLiteral("-")}, chunk), 0);

    // xdotool returns once the server has the events; the listener may still be reading them.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    auto counted = [&] { return terminal.engine->total_chars + terminal.engine->errors; };
    while (counted() < 10'000u && std::chrono::steady_clock::now() < give_up) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(200ms); // any surplus key would show up by now
    EXPECT_EQ(terminal.engine->total_chars, script.characters);
    EXPECT_EQ(terminal.engine->errors, script.backspaces);

    terminal.close();
    EXPECT_FALSE(terminal.listening_system_wide());
}

} // namespace
} // namespace qendral
