{ DATESTR.PAS  -  Today's date and time as readable text

  TodayStr returns the system date written out in full, for example
  'Sunday, November 30, 1997'.  TimeStr returns the clock time as
  'hh:mm:ss', with leading zeros.  Both read the DOS clock with
  GetDate and GetTime.  Needs the Dos unit. }

function TwoDigits(N: Word): string;
var
  S: string;
begin
  Str(N, S);
  if Length(S) < 2 then
    S := '0' + S;
  TwoDigits := S;
end;

function TodayStr: string;
const
  Days: array[0..6] of string[9] = ('Sunday', 'Monday', 'Tuesday',
    'Wednesday', 'Thursday', 'Friday', 'Saturday');
  Months: array[1..12] of string[9] = ('January', 'February', 'March',
    'April', 'May', 'June', 'July', 'August', 'September', 'October',
    'November', 'December');
var
  Y, M, D, W: Word;
  SD, SY: string;
begin
  GetDate(Y, M, D, W);
  Str(D, SD);
  Str(Y, SY);
  TodayStr := Days[W] + ', ' + Months[M] + ' ' + SD + ', ' + SY;
end;

function TimeStr: string;
var
  H, M, S, Hund: Word;
begin
  GetTime(H, M, S, Hund);
  TimeStr := TwoDigits(H) + ':' + TwoDigits(M) + ':' + TwoDigits(S);
end;
