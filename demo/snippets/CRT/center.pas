{ CENTER.PAS  -  Write a text centred on a line of the window

  WriteCentered(Y, S) clears line Y of the current window and
  writes S in the middle of it.  It works inside any window set
  with Window(), because the width comes from WindMin and WindMax.
  A text wider than the window is cut to fit.  The cursor is left
  at the end of the text.  Needs the Crt unit. }

procedure WriteCentered(Y: Integer; S: string);
var
  Width: Integer;
begin
  Width := Lo(WindMax) - Lo(WindMin) + 1;
  if Length(S) > Width then
    S := Copy(S, 1, Width);
  GotoXY(1, Y);
  ClrEol;
  GotoXY((Width - Length(S)) div 2 + 1, Y);
  Write(S);
end;
