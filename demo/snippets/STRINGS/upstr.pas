{ UPSTR.PAS  -  Convert a whole string to upper or lower case

  UpperStr returns S with every letter a..z turned into A..Z;
  LowerStr does the opposite.  Other characters are left alone.
  No units needed. }

function UpperStr(S: string): string;
var
  I: Integer;
begin
  for I := 1 to Length(S) do
    S[I] := UpCase(S[I]);
  UpperStr := S;
end;

function LowerStr(S: string): string;
var
  I: Integer;
begin
  for I := 1 to Length(S) do
    if S[I] in ['A'..'Z'] then
      S[I] := Chr(Ord(S[I]) + 32);
  LowerStr := S;
end;
