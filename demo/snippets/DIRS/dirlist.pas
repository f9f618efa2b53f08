{ DIRLIST.PAS  -  List the subdirectories of a directory

  ListSubdirs('C:\TP') writes the name of every subdirectory of
  C:\TP, one per line, and returns how many there were.  The "."
  and ".." entries are skipped; hidden directories are listed too.
  Needs the Dos unit. }

function ListSubdirs(Dir: string): Integer;
var
  SR: SearchRec;
  Count: Integer;
begin
  Count := 0;
  if (Dir <> '') and not (Dir[Length(Dir)] in ['\', ':']) then
    Dir := Dir + '\';
  FindFirst(Dir + '*.*', Directory or Hidden or SysFile, SR);
  while DosError = 0 do
  begin
    if (SR.Attr and Directory <> 0) and (SR.Name[1] <> '.') then
    begin
      WriteLn(SR.Name);
      Inc(Count);
    end;
    FindNext(SR);
  end;
  ListSubdirs := Count;
end;
