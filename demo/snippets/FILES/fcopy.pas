{ FCOPY.PAS  -  Copy a file, keeping its date and time

  CopyFile(Source, Dest) copies Source to Dest in blocks of 32 KB
  from the heap and gives Dest the date and time of Source, as the
  COPY command does.  An existing Dest is overwritten.  Returns
  False when anything fails: Source missing, no room for the
  buffer, Dest cannot be created, or the disk is full.  A Dest left
  half-written by a full disk is erased.  Needs the Dos unit. }

function CopyFile(const Source, Dest: string): Boolean;
const
  BufSize = 32768;
var
  Src, Dst: file;
  Buf: Pointer;
  Got, Put: Word;
  Time: LongInt;
  OldMode: Byte;
begin
  CopyFile := False;
  if MaxAvail < BufSize then
    Exit;
  OldMode := FileMode;
  FileMode := 0;
  Assign(Src, Source);
  {$I-} Reset(Src, 1); {$I+}
  FileMode := OldMode;
  if IOResult <> 0 then
    Exit;
  Assign(Dst, Dest);
  {$I-} Rewrite(Dst, 1); {$I+}
  if IOResult <> 0 then
  begin
    Close(Src);
    Exit;
  end;
  GetMem(Buf, BufSize);
  repeat
    BlockRead(Src, Buf^, BufSize, Got);
    BlockWrite(Dst, Buf^, Got, Put);
  until (Got < BufSize) or (Put < Got);
  FreeMem(Buf, BufSize);
  GetFTime(Src, Time);
  SetFTime(Dst, Time);
  Close(Src);
  Close(Dst);
  if Put < Got then
    Erase(Dst)
  else
    CopyFile := True;
end;
