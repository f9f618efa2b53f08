{ FEXIST.PAS  -  Test whether a file exists

  FileExists('C:\AUTOEXEC.BAT') is True when there is a file of
  that name.  Directories and volume labels do not count, and
  hidden, system and read-only files do.  The test uses FindFirst
  and never opens the file, so it works for files that are locked
  by another program, too.  Names with wildcards give True when
  any file matches.  Needs the Dos unit. }

function FileExists(Name: string): Boolean;
var
  SR: SearchRec;
begin
  FileExists := False;
  if Name = '' then
    Exit;
  FindFirst(Name, ReadOnly or Hidden or SysFile or Archive, SR);
  while DosError = 0 do
  begin
    if SR.Attr and (Directory or VolumeID) = 0 then
    begin
      FileExists := True;
      Exit;
    end;
    FindNext(SR);
  end;
end;
