{ PADSTR.PAS  -  Pad a string to a fixed width

  PadLeft puts fill characters in front of S (right-aligns it),
  PadRight appends them (left-aligns it), PadCenter splits them.
  A string already as wide as Width or wider comes back unchanged.
  Handy for lining up columns of numbers:  PadLeft(S, 8, ' ').
  No units needed. }

function PadLeft(S: string; Width: Byte; Fill: Char): string;
begin
  while Length(S) < Width do
    S := Fill + S;
  PadLeft := S;
end;

function PadRight(S: string; Width: Byte; Fill: Char): string;
begin
  while Length(S) < Width do
    S := S + Fill;
  PadRight := S;
end;

function PadCenter(S: string; Width: Byte; Fill: Char): string;
var
  Left: Integer;
begin
  if Length(S) < Width then
  begin
    Left := (Width - Length(S)) div 2;
    S := PadLeft(S, Length(S) + Left, Fill);
    S := PadRight(S, Width, Fill);
  end;
  PadCenter := S;
end;
