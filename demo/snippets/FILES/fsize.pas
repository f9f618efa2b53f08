{ FSIZE.PAS  -  Size of a file in bytes, by name

  SizeOfFile returns the length of the named file in bytes, or -1
  when it cannot be opened.  FileMode is set to 0 (read only) for
  the Reset, so read-only files and files on write-protected disks
  work, and then put back.  The file is opened untyped with a
  record size of 1, so FileSize counts bytes.  No units needed. }

function SizeOfFile(const Name: string): LongInt;
var
  F: file;
  OldMode: Byte;
begin
  OldMode := FileMode;
  FileMode := 0;
  Assign(F, Name);
  {$I-}
  Reset(F, 1);
  {$I+}
  FileMode := OldMode;
  if IOResult <> 0 then
    SizeOfFile := -1
  else
  begin
    SizeOfFile := FileSize(F);
    Close(F);
  end;
end;
