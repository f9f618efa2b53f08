{ PROMPTYN.PAS  -  Ask a yes/no question

  AskYesNo('Overwrite the file', True) writes
      Overwrite the file (Y/n)?
  and waits until Y, N, Enter or Esc is pressed.  Enter takes the
  default (shown as the capital letter), Esc counts as No.  Other
  keys, including function keys, are ignored with a beep.  Keys
  typed ahead are thrown away first, so a stray key cannot answer
  the question.  Needs the Crt unit. }

function AskYesNo(Question: string; Default: Boolean): Boolean;
var
  C: Char;
begin
  if Default then
    Write(Question, ' (Y/n)? ')
  else
    Write(Question, ' (y/N)? ');
  while KeyPressed do
    C := ReadKey;
  repeat
    C := UpCase(ReadKey);
    if C = #0 then
    begin
      ReadKey;  { skip the scan code of an extended key }
      C := #1;
    end;
    if C = #13 then
      if Default then C := 'Y' else C := 'N';
    if C = #27 then
      C := 'N';
    if not (C in ['Y', 'N']) then
      Write(#7);
  until C in ['Y', 'N'];
  WriteLn(C);
  AskYesNo := C = 'Y';
end;
