{ WAITKEY.PAS  -  Empty the keyboard buffer and wait for one key

  FlushKeys throws away every key that was typed ahead.  GetKey
  waits for a key and returns it as a Word: the character code for
  ordinary keys, or 256 + the scan code for function and cursor
  keys, which ReadKey delivers as #0 followed by the scan code.
  So F1 gives 256 + 59 = 315 and Up arrow 256 + 72 = 328.
  PressAnyKey combines both after writing a prompt.
  Needs the Crt unit. }

procedure FlushKeys;
var
  C: Char;
begin
  while KeyPressed do
    C := ReadKey;
end;

function GetKey: Word;
var
  C: Char;
begin
  C := ReadKey;
  if C = #0 then
    GetKey := 256 + Ord(ReadKey)
  else
    GetKey := Ord(C);
end;

procedure PressAnyKey;
begin
  FlushKeys;
  Write('Press any key to continue...');
  GetKey;
  WriteLn;
end;
