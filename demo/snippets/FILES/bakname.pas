{ BAKNAME.PAS  -  Keep the old version of a file as NAME.BAK

  MakeBackup('C:\DOCS\LETTER.TXT') renames the file to LETTER.BAK
  in the same directory, as editors do before they save.  An older
  LETTER.BAK is deleted first.  A file that does not exist needs no
  backup, and the result is True then as well; False means the old
  .BAK could not be removed or the rename failed.  A file that is
  itself called .BAK is left alone.  Needs the Dos unit. }

function MakeBackup(const Name: string): Boolean;
var
  D: DirStr;
  N: NameStr;
  E: ExtStr;
  F, B: file;
begin
  MakeBackup := True;
  FSplit(Name, D, N, E);
  if (FSearch(Name, '') = '') or (E = '.BAK') or (E = '.bak') then
    Exit;
  Assign(B, D + N + '.BAK');
  if FSearch(D + N + '.BAK', '') <> '' then
  begin
    {$I-} Erase(B); {$I+}
    if IOResult <> 0 then
    begin
      MakeBackup := False;
      Exit;
    end;
  end;
  Assign(F, Name);
  {$I-} Rename(F, D + N + '.BAK'); {$I+}
  MakeBackup := IOResult = 0;
end;
