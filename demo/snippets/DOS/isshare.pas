{ ISSHARE.PAS  -  Find out whether SHARE is loaded

  Programs that lock records or open files in shared modes need
  SHARE.EXE under DOS 3 and later.  ShareInstalled asks the
  multiplex interrupt (INT 2Fh, AX = 1000h): SHARE answers with
  AL = FFh.  Under DOS 2 the call does not exist, so the answer is
  False there.  Needs the Dos unit. }

function ShareInstalled: Boolean;
var
  R: Registers;
begin
  ShareInstalled := False;
  if Lo(DosVersion) < 3 then
    Exit;
  R.AX := $1000;
  Intr($2F, R);
  ShareInstalled := R.AL = $FF;
end;
