[playlist]
File1=Café Noir.mp3
Title1=Café Noir « live »
Length1=199
File2=http://stream.example.net/jazz
NumberOfEntries=2
