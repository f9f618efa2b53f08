{ FRAME.PAS  -  Draw a single or double line box

  DrawFrame(X1, Y1, X2, Y2, DoubleLine) draws a frame with the IBM line
  characters, corners at (X1, Y1) and (X2, Y2), in the current
  TextAttr.  Set DoubleLine to True for the double-line style.  The
  inside is left as it is; call Window and ClrScr to clear it.
  Coordinates are relative to the current window.  Writing to the
  bottom right corner of the screen would scroll it, so that one
  cell is written with the window temporarily widened.
  Needs the Crt unit. }

procedure DrawFrame(X1, Y1, X2, Y2: Integer; DoubleLine: Boolean);
const
  { top-left, top-right, bottom-left, bottom-right, across, down }
  Thin: array[1..6] of Char = (#218, #191, #192, #217, #196, #179);
  Thick: array[1..6] of Char = (#201, #187, #200, #188, #205, #186);
var
  C: array[1..6] of Char;
  I: Integer;
begin
  if DoubleLine then
    Move(Thick, C, SizeOf(C))
  else
    Move(Thin, C, SizeOf(C));
  GotoXY(X1, Y1);
  Write(C[1]);
  for I := X1 + 1 to X2 - 1 do
    Write(C[5]);
  Write(C[2]);
  for I := Y1 + 1 to Y2 - 1 do
  begin
    GotoXY(X1, I); Write(C[6]);
    GotoXY(X2, I); Write(C[6]);
  end;
  GotoXY(X1, Y2);
  Write(C[3]);
  for I := X1 + 1 to X2 - 1 do
    Write(C[5]);
  { Last cell: keep Crt from scrolling when it is the window's corner }
  if (X2 = Lo(WindMax) - Lo(WindMin) + 1) and
     (Y2 = Hi(WindMax) - Hi(WindMin) + 1) then
  begin
    Inc(WindMax);
    Write(C[4]);
    Dec(WindMax);
  end
  else
    Write(C[4]);
end;
