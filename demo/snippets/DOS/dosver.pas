{ DOSVER.PAS  -  Get the true DOS version, even under SETVER

  DOS 5 and later can be told to lie about their version (SETVER),
  and the ordinary call (INT 21h, AH = 30h) then reports whatever
  was set for the program.  Function 3306h returns the true
  version; older DOS versions leave AL = FFh, and the ordinary
  call is used instead.  Under OS/2 the major number is 10 or more
  (20 for OS/2 2.x).  The result is major * 100 + minor, so
  DOS 6.22 gives 622.  Needs the Dos unit. }

function TrueDosVersion: Word;
var
  R: Registers;
begin
  R.AX := $3306;
  R.BX := 0;
  MsDos(R);
  if (R.AL = $FF) or (R.BL = 0) then
  begin
    R.AX := $3000;
    MsDos(R);
    TrueDosVersion := R.AL * 100 + R.AH;
  end
  else
    TrueDosVersion := R.BL * 100 + R.BH;
end;

function RunningUnderOS2: Boolean;
begin
  RunningUnderOS2 := TrueDosVersion >= 1000;
end;
