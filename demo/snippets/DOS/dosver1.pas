{ DOSVER1.PAS  -  Show the DOS version number

  Writes the version of DOS the program runs under, for example
  "DOS 6.22".  Uses the DosVersion function of the Dos unit, which
  returns the major version in the low byte and the minor version
  in the high byte.  Needs the Dos unit. }

procedure ShowDosVersion;
var
  V: Word;
begin
  V := DosVersion;
  Write('DOS ', Lo(V), '.');
  if Hi(V) < 10 then
    Write('0');
  WriteLn(Hi(V));
end;
