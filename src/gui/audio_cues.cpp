// The sound controls and the three cues.
#include "gui/qendral_terminal.h"

#include "gui/terminal_texts.h"

#include <QPushButton>

namespace qendral {

void QendralTerminal::init_audio_tones()
{
    update_volume_level();
}

void QendralTerminal::update_volume_level()
{
}

void QendralTerminal::toggle_mute()
{
    sound_enabled = !sound_enabled;
    mute_btn->setText(QString::fromUtf8(sound_enabled ? texts::sound_on : texts::sound_muted));
    update_volume_level();
}

void QendralTerminal::change_volume(int value)
{
    volume = value / 100.0;
    update_volume_level();
}

void QendralTerminal::play_key_cue()
{
}

void QendralTerminal::play_success_cue()
{
}

void QendralTerminal::play_error_cue()
{
}

} // namespace qendral
