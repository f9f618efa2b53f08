{ BOOTDRV.PAS  -  Find the drive the machine was booted from

  DOS 4 and later report the boot drive through INT 21h, AX = 3305h
  (DL = 1 for A:, 3 for C: and so on).  Older versions do not know
  the call; there the drive of COMSPEC is taken, which is where
  COMMAND.COM was loaded from and nearly always the boot drive.
  Returns the drive letter, 'C' when nothing better is known.
  Needs the Dos unit. }

function BootDrive: Char;
var
  R: Registers;
  Comspec: string;
begin
  BootDrive := 'C';
  if Lo(DosVersion) >= 4 then
  begin
    R.AX := $3305;
    MsDos(R);
    if R.DL in [1..26] then
      BootDrive := Chr(Ord('A') + R.DL - 1);
  end
  else
  begin
    Comspec := GetEnv('COMSPEC');
    if (Length(Comspec) >= 2) and (Comspec[2] = ':') then
      BootDrive := UpCase(Comspec[1]);
  end;
end;
