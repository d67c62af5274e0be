// The sound controls and the three cues.
#include "gui/qendral_terminal.h"

#include "audio/tone.h"
#include "gui/terminal_texts.h"

#include <QPushButton>

namespace qendral {

void QendralTerminal::init_audio_tones()
{
    audio_output = std::make_unique<AudioOutput>();
    chirp = create_tone(KEY_TONE.frequency, KEY_TONE.duration);
    success_sound = create_tone(SUCCESS_TONE.frequency, SUCCESS_TONE.duration);
    error_sound = create_tone(ERROR_TONE.frequency, ERROR_TONE.duration);
    update_volume_level();
}

std::unique_ptr<Sound> QendralTerminal::create_tone(double frequency, double duration)
{
    return std::make_unique<Sound>(*audio_output, synthesize_tone(frequency, duration));
}

void QendralTerminal::update_volume_level()
{
    const double level = sound_enabled ? volume : 0.0;
    for (Sound* tone : {chirp.get(), success_sound.get(), error_sound.get()})
        tone->set_volume(level);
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

// Each cue checks the switch at the moment it plays, on top of the zero level while muted.
void QendralTerminal::play_key_cue()
{
    if (sound_enabled)
        chirp->play();
}

void QendralTerminal::play_success_cue()
{
    if (sound_enabled)
        success_sound->play();
}

void QendralTerminal::play_error_cue()
{
    if (sound_enabled)
        error_sound->play();
}

} // namespace qendral
