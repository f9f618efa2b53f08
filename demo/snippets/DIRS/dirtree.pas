{ DIRTREE.PAS  -  Show a directory tree, like the TREE command

  ShowTree('C:\') walks the directory and every directory below it
  and writes each name indented by its depth, followed by the
  number of files and bytes it holds directly:
      UNITS  (12 files, 48211 bytes)
  The walk recurses once per level, so every level keeps its own
  search record on the stack.  Needs the Dos unit. }

procedure ShowTree(Dir: string);

  procedure Walk(const Path: string; Depth: Integer);
  var
    SR: SearchRec;
    Files, Bytes: LongInt;
  begin
    Files := 0;
    Bytes := 0;
    FindFirst(Path + '*.*', AnyFile, SR);
    while DosError = 0 do
    begin
      if SR.Attr and (Directory or VolumeID) = 0 then
      begin
        Inc(Files);
        Inc(Bytes, SR.Size);
      end;
      FindNext(SR);
    end;
    WriteLn('(', Files, ' files, ', Bytes, ' bytes)');
    FindFirst(Path + '*.*', Directory or Hidden or SysFile, SR);
    while DosError = 0 do
    begin
      if (SR.Attr and Directory <> 0) and (SR.Name[1] <> '.') then
      begin
        Write('' : Depth * 2 + 2, SR.Name, '  ');
        Walk(Path + SR.Name + '\', Depth + 1);
      end;
      FindNext(SR);
    end;
  end;

begin
  if (Dir <> '') and not (Dir[Length(Dir)] in ['\', ':']) then
    Dir := Dir + '\';
  Write(Dir, '  ');
  Walk(Dir, 0);
end;
