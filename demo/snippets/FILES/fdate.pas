{ FDATE.PAS  -  Read and set the date and time of a file

  FileDateText returns a file's date and time as 'YYYY-MM-DD HH:MM';
  TouchFile gives the file the date and time of now, as the DOS
  TOUCH utilities do.  Both leave DosError set (0 = done).
  Uses the Dos unit. }

uses Dos;

function Two(N: Word): string;
begin
  Two := Chr(Ord('0') + N div 10) + Chr(Ord('0') + N mod 10);
end;

function FileDateText(const Name: string): string;
var
  F: file;
  Stamp: LongInt;
  T: DateTime;
  Y: string[4];
begin
  FileDateText := '';
  Assign(F, Name);
  Reset(F, 1);
  if IOResult <> 0 then
    Exit;
  GetFTime(F, Stamp);
  Close(F);
  UnpackTime(Stamp, T);
  Str(T.Year, Y);
  FileDateText := Y + '-' + Two(T.Month) + '-' + Two(T.Day) + ' ' +
                  Two(T.Hour) + ':' + Two(T.Min);
end;

procedure TouchFile(const Name: string);
var
  F: file;
  T: DateTime;
  Stamp: LongInt;
  DayOfWeek, Sec100: Word;
begin
  GetDate(T.Year, T.Month, T.Day, DayOfWeek);
  GetTime(T.Hour, T.Min, T.Sec, Sec100);
  PackTime(T, Stamp);
  Assign(F, Name);
  Reset(F, 1);
  if IOResult = 0 then
  begin
    SetFTime(F, Stamp);
    Close(F);
  end;
end;
