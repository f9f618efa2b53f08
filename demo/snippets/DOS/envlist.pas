{ ENVLIST.PAS  -  List the environment and look up one variable

  ShowEnvironment writes every NAME=value string of the program's
  environment, one per line.  EnvValue returns the value of one
  variable; unlike GetEnv it ignores the case of the name, so
  EnvValue('path') finds PATH.  Needs the Dos unit. }

procedure ShowEnvironment;
var
  I: Integer;
begin
  for I := 1 to EnvCount do
    WriteLn(EnvStr(I));
end;

function EnvValue(Name: string): string;
var
  I, J, Eq: Integer;
  Entry: string;
begin
  EnvValue := '';
  for J := 1 to Length(Name) do
    Name[J] := UpCase(Name[J]);
  for I := 1 to EnvCount do
  begin
    Entry := EnvStr(I);
    Eq := Pos('=', Entry);
    if Eq = Length(Name) + 1 then
    begin
      for J := 1 to Eq - 1 do
        Entry[J] := UpCase(Entry[J]);
      if Copy(Entry, 1, Eq - 1) = Name then
      begin
        EnvValue := Copy(EnvStr(I), Eq + 1, 255);
        Exit;
      end;
    end;
  end;
end;
