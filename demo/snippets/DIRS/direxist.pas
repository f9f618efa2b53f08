{ DIREXIST.PAS  -  Test whether a directory exists

  DirExists('C:\TP\BIN') is True when that directory is there.
  FindFirst cannot find a root directory, so a bare drive root
  such as 'A:\' is tested by asking for the disk's size instead
  (DiskSize returns -1 for a drive that is not ready or does not
  exist).  Wildcards in Dir give False.  Needs the Dos unit. }

function DirExists(Dir: string): Boolean;
var
  SR: SearchRec;
begin
  DirExists := False;
  if (Dir = '') or (Pos('*', Dir) > 0) or (Pos('?', Dir) > 0) then
    Exit;
  if (Length(Dir) > 3) and (Dir[Length(Dir)] = '\') then
    Dec(Dir[0]);
  if (Length(Dir) = 3) and (Dir[2] = ':') and (Dir[3] = '\') then
    DirExists := DiskSize(Ord(UpCase(Dir[1])) - Ord('A') + 1) <> -1
  else
  begin
    FindFirst(Dir, Directory, SR);
    DirExists := (DosError = 0) and (SR.Attr and Directory <> 0);
  end;
end;
