{ REPLSTR.PAS  -  Replace every occurrence of one substring by another

  ReplaceAll(S, Find, Repl) scans S from left to right and replaces
  each occurrence of Find by Repl.  Replaced text is not scanned
  again, so ReplaceAll('aaa', 'a', 'aa') gives 'aaaaaa' and cannot
  loop forever.  An empty Find returns S unchanged.  The result is
  cut at 255 characters, the longest a string can hold.
  No units needed. }

function ReplaceAll(S, Find, Repl: string): string;
var
  Done: string;
  P: Integer;
begin
  if Find = '' then
  begin
    ReplaceAll := S;
    Exit;
  end;
  Done := '';
  P := Pos(Find, S);
  while P > 0 do
  begin
    Done := Done + Copy(S, 1, P - 1) + Repl;
    Delete(S, 1, P + Length(Find) - 1);
    P := Pos(Find, S);
  end;
  ReplaceAll := Done + S;
end;
