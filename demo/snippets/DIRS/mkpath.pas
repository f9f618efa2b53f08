{ MKPATH.PAS  -  Create a directory and all its missing parents

  MakePath('C:\TP\UNITS\OLD') creates C:\TP, C:\TP\UNITS and
  C:\TP\UNITS\OLD as far as they do not exist yet, like MD with
  several levels at once.  Returns True when the whole path exists
  afterwards.  A trailing backslash is allowed.  Needs the Dos unit. }

function MakePath(Path: string): Boolean;
var
  I: Integer;
  Part: string;
  SR: SearchRec;
begin
  MakePath := False;
  if (Length(Path) > 3) and (Path[Length(Path)] = '\') then
    Dec(Path[0]);
  I := 1;
  if (Length(Path) >= 2) and (Path[2] = ':') then
    I := 3;
  if (I <= Length(Path)) and (Path[I] = '\') then
    Inc(I);
  while I <= Length(Path) do
  begin
    while (I <= Length(Path)) and (Path[I] <> '\') do
      Inc(I);
    Part := Copy(Path, 1, I - 1);
    FindFirst(Part, Directory, SR);
    if (DosError <> 0) or (SR.Attr and Directory = 0) then
    begin
      {$I-}
      MkDir(Part);
      {$I+}
      if IOResult <> 0 then
        Exit;
    end;
    Inc(I);
  end;
  MakePath := True;
end;
