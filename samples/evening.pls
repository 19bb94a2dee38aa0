[playlist]
File1=C:\Music\Lantern Choir\Evening Bells.mp3
Title1=Lantern Choir - Evening Bells
Length1=252
File2=C:\Music\Lantern Choir\Café Noir.mp3
Title2=Lantern Choir - Café Noir
Length2=199
File3=http://stream.example.net/jazz
Title3=Night Jazz Radio
Length3=-1
File4=C:\Music\Interlude.wav
Length4=38
NumberOfEntries=4
Version=2
