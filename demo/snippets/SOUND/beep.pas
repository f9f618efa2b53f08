{ BEEP.PAS  -  Tones and a short tune on the PC speaker

  Tone sounds one note of the given frequency (Hz) for Ms
  milliseconds; PlayTune plays a list of notes, a frequency of 0
  being a rest:
    PlayTune(Fanfare)
  Uses the Crt unit for Sound, Delay and NoSound. }

uses Crt;

type
  Note = record
    Freq, Ms: Word;
  end;

const
  Fanfare: array[1..5] of Note = (
    (Freq: 523; Ms: 150), (Freq: 659; Ms: 150), (Freq: 784; Ms: 150),
    (Freq: 0; Ms: 80), (Freq: 1047; Ms: 400));

procedure Tone(Freq, Ms: Word);
begin
  if Freq > 0 then
    Sound(Freq);
  Delay(Ms);
  NoSound;
end;

procedure PlayTune(const Notes: array of Note);
var
  I: Integer;
begin
  for I := 0 to High(Notes) do
    Tone(Notes[I].Freq, Notes[I].Ms);
end;
